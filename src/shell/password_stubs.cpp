// password_stubs.cpp -- the password check not yet built: closing is always allowed, as on a
// system where no screen-saver password is set
#include "shell/password.h"

int VerifyPassword() { return 1; }
