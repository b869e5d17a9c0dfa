// setup_stubs.cpp -- display set-up and presentation not yet built: the picture is copied
// as it stands
#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "platform/display.h"
#include "shell/shell.h"

// Sets up window, mode, geometry, effects and surfaces in that order, then presents by copying the
// working picture unconverted to the back surface.
int InitDirectDraw() {
    if (!Disp_CreateWindow(false, settings.FXW, settings.FXH) ||
        !Disp_SetMode(settings.FXW, settings.FXH, settings.iDispBits, settings.Z_16bit555 != 0)) {
        finiObjects();
        return 0;
    }
    ComputeFrameGeometry();
    // Failure here ends the process with code 10; the other steps return 0 to the caller.
    if (!FX_Init()) {
        finiObjects();
        std::exit(10);
    }
    if (!Disp_CreateSurfaces()) {
        finiObjects();
        return 0;
    }
    return 1;
}

void Merge_All_VS_To_Backbuffer() {
    uint8_t* bits;
    int pitch;
    if (!Disp_Lock(kSurfBack, &bits, &pitch)) return;
    const int B = BytesPerPixel();
    // Picture pixels take 1 or 4 bytes, so at 16 or 24 bits the layouts differ and no row is
    // copied.
    if (settings.iDispBits == 8 || settings.iDispBits == 32)
        for (int y = 0; y < settings.FXH; ++y)
            std::memcpy(bits + static_cast<size_t>(y) * pitch,
                        eng.VS1 + static_cast<size_t>(y) * settings.FXW * B,
                        static_cast<size_t>(settings.FXW) * B);
    // Runs at every depth, but not after a failed lock.
    FX_Map_Step();
    Disp_Unlock(kSurfBack);
}
