// SPDX-License-Identifier: GPL-3.0-or-later
// covers_x11.h -- black windows over the X screens other than the default one (a display with
// several screens, which SDL cannot place windows on), for the screen saver's covers
#pragma once

// A black, override-redirect window without a cursor over every X screen but the default one,
// on a connection of its own. Returns how many were made (0 without X or with one screen).
int X11Covers_Open();

// Raises them again (a window mapped since may have come over them).
void X11Covers_Raise();

// Closes them and the connection.
void X11Covers_Close();
