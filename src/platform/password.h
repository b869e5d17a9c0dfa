// SPDX-License-Identifier: GPL-3.0-or-later
// password.h -- the system's password check behind the screen-saver lock. One backend: PAM
// (pam/password_pam.cpp); tests point it at their own service files with Pwd_UseConfDir.
#pragma once
#include <cstddef>

enum PwdResult {
    kPwdRefused = 0,   // the user did not give the right password, cancelled, or PAM failed
    kPwdAccepted = 1,  // the user proved to be the running user
};

// How the check talks with the user while it runs; supplied by the caller (the shell draws a
// prompt over the picture).
struct PwdConversation {
    // Shows prompt and reads one answer into out (at most cap - 1 bytes, then a terminator);
    // echo says whether the typed text may be shown. False when the user cancelled.
    bool (*ask)(void* ctx, const char* prompt, bool echo, char* out, size_t cap);
    // Shows a message of the check; error marks a failure message.
    void (*tell)(void* ctx, const char* text, bool error);
    void* ctx;
};

// True when the service has a PAM configuration file (in the test folder when one is set).
// Called by VerifyPassword: without one the lock is not set up and closing is allowed.
bool Pwd_ServiceExists(const char* service);

// Asks PAM to authenticate the running user for service, talking through conv. PAM's own
// delay after a failure applies. Called by VerifyPassword.
PwdResult Pwd_Verify(const char* service, const PwdConversation& conv);

// Reads PAM configuration from dir instead of the system's (tests; nullptr: the system's). The
// variable KYVEL_PAM_CONFDIR does the same for a whole process, never in a privileged one.
void Pwd_UseConfDir(const char* dir);
