// SPDX-License-Identifier: GPL-3.0-or-later
// password_box.h -- the password prompt of the screen-saver lock, drawn over the picture that
// was on screen when the close was asked for (no frame is made while it shows)
#pragma once

// What the box shows.
struct PasswordBoxView {
    const char* prompt = "";   // the check's question ("Password: ")
    const char* field = "";    // the answer as shown: masked ('*' per character) unless echoed
    const char* message = "";  // the check's last message, or ""
    bool error = false;        // message reports a failure
};

// Keeps a copy of the picture on screen. False in a render (its flips are output frames) and
// when the surfaces cannot be had: the prompt then still reads keys, but nothing is drawn.
bool PasswordBox_Begin();

// Draws the picture with the box over it on the back surface and shows it.
void PasswordBox_Show(const PasswordBoxView& view);

// Puts the plain picture back on both surfaces and drops the copy.
void PasswordBox_End();
