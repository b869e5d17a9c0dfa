// password.h -- the screen-saver password: the check before a close after the grace period
#pragma once

// Asks whether the program may close: non-zero when it may, 0 when the user did not give the
// right password. Called by RequestClose and the Ctrl close from frame 50 on.
int VerifyPassword();
