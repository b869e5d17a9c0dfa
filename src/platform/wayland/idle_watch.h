// SPDX-License-Identifier: GPL-3.0-or-later
// idle_watch.h -- the screen saver started by the Wayland compositor's idle notification
// (ext-idle-notify-v1): a program of ours in its own process on idle, ended on activity
#pragma once
#include <string>

// Waits for the seat to be idle for minutes, then starts this program with saverArg ("/s" for
// the saver, "--lock" for the session lock); on activity a saver is ended (SIGTERM), a lock is
// left to its password. Goes on until SIGINT or SIGTERM (0) or the connection breaks (1);
// before it starts (-1), with *why, when the compositor has no idle notification.
int WlIdle_Run(int minutes, const char* saverArg, std::string* why);
