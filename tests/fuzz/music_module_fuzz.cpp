// The music module on any file: StartMusic's load, checks and track walk, then some thousands
// of timer interrupts of the player writing to the emulated OPL2, then the stop. Whatever
// the module holds, the player stays inside the image (fuzz builds trap on a read outside
// it), and the stop gives everything back.
#include "fuzz_support.h"

#include "music/music_player.h"
#include "platform/opl2_port.h"
#include "platform/opl2_registers.h"
#include "platform/timer.h"
#include "vornix/module_text.h"

namespace {

constexpr int TickCount = 3000; // a minute at 50 ticks a second

void CheckNothingLeft(Pc& pc) {
    Require(DosGetVector(pc, TimerVector) == InterruptVector{SystemTimerHandler, nullptr},
            "vector 8 is the system's handler again");
    Require(pc.runtime.heapBlocks.empty() && pc.runtime.heapBytesInUse == 0,
            "every heap block is given back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pc = PcWithFile("vx1_mmsx.dat", data, size);
    auto chip = std::make_unique<Opl2Port>();
    pc->opl = chip.get();
    auto player = std::make_unique<MusicPlayer>();
    bool started = false;
    RunToEnd([&] {
        StartMusic(*pc, *player, "vx1_mmsx.dat");
        started = true;
    });
    if (!started) {
        CheckNothingLeft(*pc);
        Require(pc->pit.pendingReload == 65536, "a refused module leaves the timer alone");
        return 0;
    }
    for (int i = 0; i < TickCount; ++i) {
        const InterruptVector v = DosGetVector(*pc, TimerVector);
        Require(v.handler == &TimerInterrupt, "the player's handler stays installed");
        v.handler(*pc, v.context);
    }
    // The decompiler takes every module the player accepts.
    const std::vector<std::uint8_t> image(data, data + size);
    std::string text;
    std::string error;
    bool exact = false;
    Require(DecompileModule(image, text, exact, error), "an accepted module decompiles");

    StopMusic(*pc, *player);
    CheckNothingLeft(*pc);
    Require(pc->pit.pendingReload == 0xFFFF, "the timer counter is FFFFh again");
    for (int ch = 0; ch < 9; ++ch) {
        Require((chip->chip.regs[Opl2KeyBlock + ch] & Opl2KeyOn) == 0,
                "every channel is keyed off");
    }
    return 0;
}
