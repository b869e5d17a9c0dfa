// SPDX-License-Identifier: GPL-3.0-or-later
// password_pam.cpp -- the password check through PAM: the running user, authenticated by the
// service's stack, with a conversation that reads answers through the caller's prompt
#include "platform/password.h"

#if KYVEL_HAVE_PAM
#include <pwd.h>
#include <security/pam_appl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system.h"

namespace {

constexpr size_t kAnswerBytes = 512;  // longest answer read from the prompt, terminator included

std::string g_confDir;  // set by tests; empty: the system's configuration

std::string ConfDir() {
    if (!g_confDir.empty()) return g_confDir;
    // secure_getenv: a set-id process never takes this from its caller.
    const char* env = secure_getenv("KYVEL_PAM_CONFDIR");
    return env ? env : "";
}

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A service name is one file name: no path can be smuggled in.
bool PlainName(const char* s) {
    if (!s || !*s || !std::strcmp(s, ".") || !std::strcmp(s, "..")) return false;
    for (; *s; ++s)
        if (*s == '/') return false;
    return true;
}

void FreeResponses(pam_response* r, int n) {
    if (!r) return;
    for (int i = 0; i < n; ++i) {
        if (r[i].resp) {
            explicit_bzero(r[i].resp, std::strlen(r[i].resp));
            std::free(r[i].resp);
        }
    }
    std::free(r);
}

// PAM's conversation: each prompt is answered through the caller's prompt; answers live in
// PAM's hands afterwards (modules wipe and free them), our copy is wiped at once.
int Converse(int n, const pam_message** msg, pam_response** out, void* data) {
    const PwdConversation* conv = static_cast<const PwdConversation*>(data);
    *out = nullptr;
    if (n <= 0 || n > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    pam_response* r = static_cast<pam_response*>(std::calloc(static_cast<size_t>(n), sizeof *r));
    if (!r) return PAM_BUF_ERR;
    // The typed answer lives in memory kept out of swap and core dumps, wiped when given back.
    char* answer = System_AllocSecret(kAnswerBytes);
    if (!answer) {
        std::free(r);
        return PAM_BUF_ERR;
    }
    struct Wipe {
        char* p;
        ~Wipe() { System_FreeSecret(p, kAnswerBytes); }
    } wipe{answer};
    for (int i = 0; i < n; ++i) {
        const pam_message* m = msg[i];  // Linux-PAM passes an array of pointers
        switch (m->msg_style) {
            case PAM_PROMPT_ECHO_OFF:
            case PAM_PROMPT_ECHO_ON: {
                const bool ok = conv->ask(conv->ctx, m->msg ? m->msg : "", m->msg_style == PAM_PROMPT_ECHO_ON,
                                          answer, kAnswerBytes);
                // PAM's interface wants the answer in malloc'd memory, which the module wipes
                // and frees; our own copy is wiped at once.
                if (ok) r[i].resp = strdup(answer);
                explicit_bzero(answer, kAnswerBytes);
                if (!ok || !r[i].resp) {
                    FreeResponses(r, n);
                    return ok ? PAM_BUF_ERR : PAM_CONV_ERR;
                }
                break;
            }
            case PAM_ERROR_MSG:
            case PAM_TEXT_INFO:
                if (conv->tell) conv->tell(conv->ctx, m->msg ? m->msg : "", m->msg_style == PAM_ERROR_MSG);
                break;
            default: FreeResponses(r, n); return PAM_CONV_ERR;
        }
    }
    *out = r;
    return PAM_SUCCESS;
}

bool RunningUser(std::string* name) {
    std::vector<char> buf(16384);
    passwd pw;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_name) return false;
    *name = pw.pw_name;
    return true;
}

}  // namespace

void Pwd_UseConfDir(const char* dir) { g_confDir = dir ? dir : ""; }

bool Pwd_ServiceExists(const char* service) {
    if (!PlainName(service)) return false;
    const std::string dir = ConfDir();
    if (!dir.empty()) return IsFile(dir + "/" + service);
    // PAM's own places: the administrator's folder, then the distribution's.
    return IsFile(std::string("/etc/pam.d/") + service) || IsFile(std::string("/usr/lib/pam.d/") + service);
}

PwdResult Pwd_Verify(const char* service, const PwdConversation& conv) {
    std::string user;
    if (!PlainName(service) || !conv.ask || !RunningUser(&user)) return kPwdRefused;
    const pam_conv pc = {Converse, const_cast<PwdConversation*>(&conv)};
    pam_handle_t* pamh = nullptr;
    const std::string dir = ConfDir();
    int rc = dir.empty() ? pam_start(service, user.c_str(), &pc, &pamh)
                         : pam_start_confdir(service, user.c_str(), &pc, dir.c_str(), &pamh);
    if (rc != PAM_SUCCESS) {
        if (pamh) pam_end(pamh, rc);
        return kPwdRefused;
    }
    if (const char* display = std::getenv("DISPLAY"); display && *display)
        pam_set_item(pamh, PAM_TTY, display);
    rc = pam_authenticate(pamh, 0);
    // Refreshes credentials that expire (Kerberos tickets and the like); its result does not
    // decide the check.
    if (rc == PAM_SUCCESS) pam_setcred(pamh, PAM_REFRESH_CRED);
    // The copy of the answer PAM keeps as its token is wiped when replaced, and again at the end.
    pam_set_item(pamh, PAM_AUTHTOK, nullptr);
    pam_end(pamh, rc);
    return rc == PAM_SUCCESS ? kPwdAccepted : kPwdRefused;
}

#else  // built without PAM: no service can be set up, so closing is always allowed

void Pwd_UseConfDir(const char*) {}
bool Pwd_ServiceExists(const char*) { return false; }
PwdResult Pwd_Verify(const char*, const PwdConversation&) { return kPwdRefused; }

#endif
