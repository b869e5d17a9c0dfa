// SPDX-License-Identifier: GPL-3.0-or-later
// msgbox.h -- a message for the user: standard error, and a dialog where there is a display
#pragma once

// Shows text under caption; returns when the user has seen it (at once without a display).
void MessageBox_Show(const char* text, const char* caption);

// From now on no box comes up: a run drawn for a screen-saver host or as the screen saver has
// nobody to answer one (and a box would keep the process from ending). Each text still goes to
// standard error, and to log (nullptr: boxes again).
void MessageBox_NeverShowBox(void (*log)(const char* text));
