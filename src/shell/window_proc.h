// window_proc.h -- the window procedure: keys, mouse and window events between frames
#pragma once
#include "platform/events.h"

// Message ids used in the debug log for each event type (the classic window-message numbers).
int EventMessageId(const Event& ev);

// Handles one event: characters (the key table), Ctrl down, mouse moves and clicks,
// window destruction and quit.
void MainWndProc(const Event& ev);

// Asks to close: from frame 50 on the password check decides; before it closing is allowed.
void RequestClose();
