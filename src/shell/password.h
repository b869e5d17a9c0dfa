// SPDX-License-Identifier: GPL-3.0-or-later
// password.h -- the screen-saver password: the check before a close after the grace period,
// and the password run mode
#pragma once

// Asks whether the program may close: non-zero when it may, 0 when the user did not give the
// right password. Called by RequestClose and the Ctrl close from frame 50 on. With the lock
// off (bPasswordLock) or no PAM service "kyvel" set up, closing is allowed at once.
int VerifyPassword();

// Whether the lock is armed: on in the settings and its PAM service set up, so that a close
// after the grace period asks for the password. The full-screen run then holds the keyboard
// and the pointer.
bool PasswordLockArmed();

// The password run mode: says in one line that the system's own password is used.
void ChangePassword();

// The PAM service the lock authenticates with.
extern const char kPasswordService[];
