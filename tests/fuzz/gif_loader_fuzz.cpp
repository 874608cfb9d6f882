// The picture loader on any file: the bytes go straight into ShowPicture on the graphics
// screen, as the shell shows the intro picture.
#include "fuzz_support.h"

#include "pictures/gif_loader.h"
#include "platform/bios.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pc = PcWithFile("vx1_mgfx.dat", data, size);
    BiosSetVideoMode(*pc, GraphicsMode13h);
    ConsoleGraphicsOutput(*pc);
    auto loader = std::make_unique<GifLoader>();
    bool shown = false;
    RunToEnd([&] {
        ShowPicture(*pc, *loader, "vx1_mgfx.dat");
        shown = true;
    });
    if (shown) {
        Require(!loader->file.isOpen, "a shown picture's file is closed");
        Require(pc->vga.videoMode == GraphicsMode13h, "a shown picture leaves mode 13h");
    }
    return 0;
}
