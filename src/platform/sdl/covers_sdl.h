// SPDX-License-Identifier: GPL-3.0-or-later
// covers_sdl.h -- the other monitors of a full-screen screen-saver run covered by windows of
// their own (black, or showing the picture as well); used by the SDL display backend
#pragma once
#include <cstdint>

// A cover window over every display but pictureDisplay (SDL's display index), black until the
// first present; with picture, each also shows the frame (frameW x frameH in SDL's pixel
// format) at its aspect. Returns the number of covers made.
int SdlCovers_Open(int pictureDisplay, bool picture, int frameW, int frameH, uint32_t format);

// Shows the frame on the picture covers (fill writes the frame into a locked texture of the
// frame's size and format), and black again on the others. Called by each flip.
void SdlCovers_Present(void (*fill)(uint8_t* px, int pitch));

// Raises every cover again at once (the lock's guard saw another window mapped or raised).
void SdlCovers_Raise();

// Closes every cover.
void SdlCovers_Close();
