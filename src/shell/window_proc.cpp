// window_proc.cpp -- the window procedure: keys, mouse and window events
#include "shell/window_proc.h"

#include "shell/shell.h"

int EventMessageId(const Event& ev) {
    switch (ev.type) {
        case kEvChar: return 0x102;         // WM_CHAR
        case kEvCtrlDown: return 0x100;     // WM_KEYDOWN
        case kEvMouseMove: return 0x200;    // WM_MOUSEMOVE
        case kEvMouseButton: return 0x201;  // WM_LBUTTONDOWN
        case kEvDestroy: return 0x2;        // WM_DESTROY
        case kEvQuit: return 0x12;          // WM_QUIT
    }
    return 0;
}

void RequestClose() { shell.bExitRequested = 1; }

void MainWndProc(const Event& ev) {
    switch (ev.type) {
        case kEvChar:
            if (ev.ch == 27) RequestClose();
            break;
        case kEvCtrlDown:
        case kEvMouseButton:
            RequestClose();
            break;
        case kEvDestroy:
            shell.bExitRequested = 1;
            break;
        case kEvMouseMove:
        case kEvQuit:
            break;
    }
}
