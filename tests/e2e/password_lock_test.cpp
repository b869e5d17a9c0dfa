// SPDX-License-Identifier: GPL-3.0-or-later
// password_lock_test.cpp -- the screen-saver lock through PAM, in headless runs steered by a key
// script: the answer typed into the prompt, services that permit, deny or check a password
// (pam_exec), a missing service, the lock switched off, and the grace period
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_util.h"

using testutil::JsonNumber;
using testutil::ReadFile;
using testutil::TempDir;

namespace {

constexpr char kSecret[] = "open sesame";

// Settings with debug logging and, when lock is set, the password lock on.
void WriteSettings(const TempDir& dir, bool lock) {
    testutil::MakeDirs(dir / "config/kyvel");
    std::string text =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n"
        "\"bDebugMode\"=dword:00000001\n";
    if (lock) text += "\"bPasswordLock\"=dword:00000001\n";
    testutil::WriteFile(dir / "config/kyvel/settings.reg", text);
}

// The service file "kyvel" in the run's own PAM folder; stack "" leaves the folder without one.
void WriteService(const TempDir& dir, const std::string& stack) {
    testutil::MakeDirs(dir / "pam");
    if (!stack.empty()) testutil::WriteFile(dir / "pam/kyvel", stack + "\n");
}

// A pam_exec check that accepts the secret only (the password arrives on standard input).
std::string CheckingStack(const TempDir& dir, const std::string& secret = kSecret) {
    const std::string script = dir / "check.sh";
    testutil::WriteFile(script, std::string("#!/bin/sh\npw=$(head -c 512 | tr -d '\\000')\n"
                                            "[ \"$pw\" = '") +
                                    secret + "' ]\n");
    EXPECT_EQ(std::system(("chmod 755 '" + script + "'").c_str()), 0);
    return "auth required pam_exec.so expose_authtok quiet " + script;
}

struct Outcome {
    int frames = -1;  // frames produced before the end
    int asked = 0;    // password checks run
    int refused = 0;  // close requests refused
    std::string log;
};

Outcome RunLocked(const TempDir& dir, const std::string& keys, int frames = 100) {
    const std::string args = "--render=/dev/null --frames=" + std::to_string(frames) +
                             " --size=160x120 --seed=5 --dump-state=state.json --keys='" + keys + "'";
    const auto r = testutil::RunKyvelWith(dir, "KYVEL_PAM_CONFDIR='" + dir.path + "/pam'", args);
    Outcome o;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    o.frames = static_cast<int>(JsonNumber(ReadFile(dir / "state.json"), "iFrameCount"));
    o.log = ReadFile(dir / "state/kyvel/k_debug.txt");
    for (size_t at = 0; (at = o.log.find("VerifyPassword: dialog finished...", at)) != std::string::npos;
         ++at)
        ++o.asked;
    for (size_t at = 0; (at = o.log.find("NOT ok to close", at)) != std::string::npos; ++at) ++o.refused;
    return o;
}

// The characters the run's main loop received, in order, from the debug log's message lines.
std::string CharsLogged(const std::string& log) {
    std::string chars;
    const std::string tag = "msg=0x102, wParam=0x";
    for (size_t at = 0; (at = log.find(tag, at)) != std::string::npos; at += tag.size())
        chars.push_back(static_cast<char>(std::strtol(log.c_str() + at + tag.size(), nullptr, 16)));
    return chars;
}

TEST(PasswordLock, ServicesDecideFromFrame50) {
    struct Case {
        const char* name;
        bool lock;
        const char* stack;  // "" = no service file; "check" = the pam_exec check
        const char* keys;
        int frames, asked, refused;
    };
    const Case cases[] = {
        {"permit", true, "auth required pam_permit.so", "60:\\e", 59, 1, 0},
        // Refused: the run goes on, and the next close asks again.
        {"deny", true, "auth required pam_deny.so", "60:\\e,70:\\e", 100, 2, 2},
        {"deny before frame 50", true, "auth required pam_deny.so", "10:\\e", 9, 0, 0},
        {"missing service", true, "", "60:\\e", 59, 0, 0},
        {"lock off", false, "auth required pam_deny.so", "60:\\e", 59, 0, 0},
        // The prompt reads the answer: a wrong one keeps the run going, Backspace takes a
        // character back, the right one ends it.
        {"check", true, "check", "60:\\ewrong\\r,70:\\eopen sesax\bme\\r", 69, 2, 1},
        {"check cancelled", true, "check", "60:\\eopen\\e,70:\\e\\e", 100, 2, 2},
        // Typed again while a refused answer was being checked: dropped, never taken as keys.
        {"typed during the check", true, "check", "60:\\eopen sesamx\\ropen sesamy", 100, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteSettings(dir, c.lock);
        WriteService(dir, std::string(c.stack) == "check" ? CheckingStack(dir) : c.stack);
        const Outcome o = RunLocked(dir, c.keys);
        EXPECT_EQ(o.frames, c.frames);
        EXPECT_EQ(o.asked, c.asked) << o.log;
        EXPECT_EQ(o.refused, c.refused);
        EXPECT_EQ(o.log.find(kSecret), std::string::npos);  // never logged
        // Only the Esc keys reach the run as keys: nothing typed for a prompt is logged.
        EXPECT_EQ(CharsLogged(o.log).find_first_not_of('\x1b'), std::string::npos) << CharsLogged(o.log);
        if (std::string(c.name) == "missing service") {
            EXPECT_NE(o.log.find("no PAM service \"kyvel\" set up"), std::string::npos);
        }
    }
}

// A refused answer says "Wrong password" over the picture once the prompt has gone, for a few
// seconds; a cancelled prompt says nothing.
TEST(PasswordLock, ARefusedAnswerSaysWrongPassword) {
    struct Case {
        const char* name;
        const char* keys;
        const char* line;
    };
    const Case cases[] = {
        {"refused", "60:\\ewrong\\r", " - Wrong password - "},
        {"cancelled", "60:\\e\\e", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteSettings(dir, true);
        WriteService(dir, CheckingStack(dir));
        const Outcome o = RunLocked(dir, c.keys, 70);
        EXPECT_EQ(o.frames, 70);
        const std::string json = ReadFile(dir / "state.json");
        EXPECT_NE(json.find(std::string("\"szStatusMsg\":\"") + c.line + "\""), std::string::npos) << json;
        // Ten frames later, at 30 frames a second, the line has seconds left to show.
        if (*c.line) {
            EXPECT_GT(JsonNumber(json, "iStatusMsgFrames"), 60);
        }
    }
}

// A render writes exactly its frames while the prompt comes and goes: the prompt is drawn on a
// screen only, never as frames of the output, so frame files keep their numbers.
TEST(PasswordLock, ARenderWritesNoFramesOfThePrompt) {
    struct Case {
        const char* stack;
        const char* keys;
    };
    for (const Case& c : {Case{"auth required pam_deny.so", "60:\\e"}, Case{"check", "60:\\ewrong\\r"}}) {
        SCOPED_TRACE(std::string(c.stack) + " " + c.keys);
        TempDir dir;
        WriteSettings(dir, true);
        WriteService(dir, std::string(c.stack) == "check" ? CheckingStack(dir) : c.stack);
        const auto r = testutil::RunKyvelWith(
            dir, "KYVEL_PAM_CONFDIR='" + dir.path + "/pam'",
            "--render=out --frames=70 --size=64x48 --seed=5 --keys='" + std::string(c.keys) + "'");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        int files = 0;
        for (int f = 1; f <= 80; ++f) {
            char name[64];
            std::snprintf(name, sizeof name, "out/frame%06d.png", f);
            if (testutil::FileExists(dir / name)) ++files;
        }
        EXPECT_EQ(files, 70);
        EXPECT_TRUE(testutil::FileExists(dir / "out/frame000070.png"));
        EXPECT_NE(ReadFile(dir / "state/kyvel/k_debug.txt").find("NOT ok to close"), std::string::npos);
    }
}

// Answers in any script reach PAM as UTF-8, whole characters only: a secret beyond Latin-1 is
// typed through the key script (never written out whole in it, since the log records the
// command line), Backspace takes back a whole multi-byte character, and a character that does
// not fit whole in the answer's 512 bytes (terminator included) is left out.
TEST(PasswordLock, AnswersBeyondLatin1) {
    const std::string secret = "p\u00e4\u20ac\u044f";       // p, a-umlaut, euro sign, Cyrillic ya
    const std::string zhe = "\u0436", clef = "\U0001d11e";  // Cyrillic zhe (2 bytes), a 4-byte one
    const std::string a508(508, 'a'), a509(509, 'a');
    struct Case {
        const char* name;
        std::string secret, keys;  // each run types the secret, closing at frame 60
    };
    const Case cases[] = {
        // Two entries of the same frame: delivered one after the other.
        {"typed", secret, "60:\\ep\u00e4,60:\u20ac\u044f\\r"},
        {"Backspace over two bytes", secret, "60:\\ep\u00e4\u20ac" + zhe + "\b\u044f\\r"},
        {"Backspace over four bytes", secret, "60:\\ep\u00e4\u20ac" + clef + "\b\u044f\\r"},
        {"fits exactly", a508 + "\u20ac", "60:\\e" + a508 + ",60:\u20ac\\r"},
        {"does not fit whole", a509 + "a", "60:\\e" + a509 + "\u20ac,60:a\\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteSettings(dir, true);
        WriteService(dir, CheckingStack(dir, c.secret));
        const Outcome o = RunLocked(dir, c.keys);
        EXPECT_EQ(o.frames, 59);
        EXPECT_EQ(o.asked, 1) << o.log;
        EXPECT_EQ(o.refused, 0);
        EXPECT_EQ(o.log.find(c.secret), std::string::npos);  // never logged
        EXPECT_EQ(CharsLogged(o.log).find_first_not_of('\x1b'), std::string::npos) << CharsLogged(o.log);
    }
}

// At a locked screen the keys that reach beyond the picture do nothing (a preset file, the
// ratings, a setting), and a digit typed before Esc leaves Esc asking for the password, so the
// password typed next is never taken as commands. Without the lock the same keys act.
TEST(PasswordLock, LockedKeysChangeNothingBeyondThePicture) {
    auto field = [](const std::string& json, const std::string& key) {
        const size_t at = json.find("\"" + key + "\"");
        return at == std::string::npos ? std::string() : json.substr(at, json.find_first_of(",]", at) - at);
    };
    auto modeFreq = [](const std::string& json) {
        const size_t at = json.find("\"modeFreq\"");
        return at == std::string::npos ? std::string() : json.substr(at, json.find(']', at) - at);
    };
    struct Case {
        const char* name;
        bool lock;
        const char* keys;
        int frames;         // frames made: 59 when the password at frame 60 ended the run
        bool presetSaved;   // [PRESET 1] in the preset file afterwards
        bool sameSettings;  // volpos and the ratings as in a run without keys
    };
    const Case cases[] = {
        {"preset save", true, "60:]01", 100, false, true},
        {"preset save unlocked", false, "60:]01", 100, true, true},
        {"ratings and wave scale", true, "60:>>.<kkkj", 100, false, true},
        {"ratings and wave scale unlocked", false, "60:>>.<kkkj", 100, false, false},
        {"digit before Esc", true, "60:5\\eopen sesax\bme\\r", 59, false, true},
        {"preset digits before Esc", true, "60:[0\\eopen sesax\bme\\r", 59, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir plain, dir;
        for (const TempDir* d : {&plain, &dir}) {
            WriteSettings(*d, c.lock);
            WriteService(*d, CheckingStack(*d));
        }
        RunLocked(plain, "99:f");  // a key that changes neither
        const std::string base = ReadFile(plain / "state.json");
        const Outcome o = RunLocked(dir, c.keys);
        const std::string json = ReadFile(dir / "state.json");
        EXPECT_EQ(o.frames, c.frames) << o.log;
        const bool saved = ReadFile(dir / "config/kyvel/kyvel.ini").find("[PRESET 1]") != std::string::npos;
        EXPECT_EQ(saved, c.presetSaved);
        const bool same = field(json, "volpos") == field(base, "volpos") && modeFreq(json) == modeFreq(base);
        EXPECT_EQ(same, c.sameSettings) << field(json, "volpos") << " " << modeFreq(json);
        EXPECT_EQ(o.log.find(kSecret), std::string::npos);
        // A locked run records no key: only the message of each one.
        if (c.lock) {
            EXPECT_EQ(o.log.find("msg=0x102, wParam"), std::string::npos);
        }
    }
}

TEST(PasswordLock, PasswordRunModeNamesTheSystemTool) {
    TempDir dir;
    std::string out;
    const auto r = testutil::RunKyvelWith(dir, "", "/a 1234", &out);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(out.find("passwd"), std::string::npos) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1);  // one line
}

}  // namespace
