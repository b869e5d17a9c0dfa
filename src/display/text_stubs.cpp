// text_stubs.cpp -- text overlays and the popup text not yet built
#include "display/display.h"

void Plop_Songtitle_Using_Backbuffer_As_Scratch(int) {}
void DrawOverlays() {}
void CountDownPopup() {}
