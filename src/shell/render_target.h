// SPDX-License-Identifier: GPL-3.0-or-later
// render_target.h -- the checks of a render's outputs (opts.render, the dumps, --save) before
// its first frame is made
#pragma once
#include <string>

// Bad output is bad input: checks every target of the render in opts before the first frame
// (the video or the folder of PNG frames, --save's frames, --keys' last frame, the dumps and
// what they would land on, frames of an earlier render left in the folder). Makes the frame
// folder when it is missing (and takes it away again when a dump is refused). False with
// *error set to the one-line explanation.
bool CheckRenderTarget(std::string* error);
