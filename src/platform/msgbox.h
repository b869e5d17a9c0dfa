// SPDX-License-Identifier: GPL-3.0-or-later
// msgbox.h -- a message for the user: standard error, and a dialog where there is a display
#pragma once

// Shows text under caption; returns when the user has seen it (at once without a display).
void MessageBox_Show(const char* text, const char* caption);
