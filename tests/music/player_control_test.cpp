// Loading the module and running the player from the timer interrupt: start and stop, the
// chip probe and reset, the rate, the sound error, refused modules, and the music stop on
// every way the program can end.
#include "music/music_fixture.h"
#include "music/sequencer.h"

#include "articles/article_store.h"
#include "pictures/gif_loader.h"
#include "platform/console.h"
#include "platform/narrow.h"
#include "platform/runtime.h"
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the player through StartMusic and StopMusic on a module file in a test folder and looks at
// what is left behind: the chip's register writes, the timer counter and vector, the heap and the
// exit work. Time passes either by direct ticks or by rendering sound, which raises the timer
// interrupts by itself. Cases that end the program run inside RunUntilEnd, which hands back the
// exit code, so the state can still be examined afterwards.
const std::string ModuleName = "vx1_mmsx.dat";
// The timer vector while no music plays. Comparing the whole vector checks the context too, so a
// system handler left with the player's context would fail.
const InterruptVector SystemVector{SystemTimerHandler, nullptr};

// Two patterns; tracks a (0), b (1) and the empty track (2).
std::vector<std::uint8_t> BaseModule() {
    // Track b's one row holds nothing but is written out, so it is stored as an event of three
    // zero bytes and a run of 63 rows. That keeps it apart from the empty track, a single run of
    // 64, and gives the module three stored tracks.
    return CompileForTest(std::string(TestInstruments) +
                          "order 0 1\n"
                          "pattern 0 a b - - - - - - -\npattern 1 b a - - - - - - -\n"
                          "track a\n00 C-4 tone\n10 D-4 tone vol 30\n"
                          "track b\n00 --- -\n");
}

// Adds to the fixture what StartMusic needs beyond a bare PC: a data folder to load the module
// from and a started console to print errors on.
struct Reader : PlayerFixture {
    std::string dir;
    explicit Reader(const std::string& name, bool attachChip = true) : PlayerFixture(attachChip) {
        dir = FreshTestDir("music/" + name);
        pc->runtime.dataDir = dir;
        ConsoleStartUp(*pc);
        ConsoleWrite(*pc, "VORNIX Sys v1.06b");
        ConsoleEndLine(*pc);
        // Drops the output so far, so that tests can compare the terminal with an error message
        // from its first character.
        host.terminal.clear();
    }
    void WriteModule(const std::vector<std::uint8_t>& bytes) {
        WriteFileBytes(dir + "/" + ModuleName, std::string(bytes.begin(), bytes.end()));
    }
};

int CountWrites(const RecordingOpl& opl, std::uint8_t reg, std::uint8_t value) {
    return Narrow<int>(std::count_if(opl.writes.begin(), opl.writes.end(), [&](const OplWrite& w) {
        return w.reg == reg && w.value == value;
    }));
}

TEST(PlayerControl, TheChipResetWritesEveryRegisterAfterTheProbe) {
    Reader r("reset");
    r.WriteModule(BaseModule());
    StartMusic(*r.pc, r.player, ModuleName);
    ASSERT_TRUE(r.player.chipPresent);
    // Timer 1 preset, then the status read.
    std::vector<OplWrite> expected = {{0, Opl2Timer1Preset, 0x01}};
    // Stamps stay at 0 because no tick is run here. The loop sets register 01h to 0 along with the
    // rest, so the wave select bit has to be written after it.
    for (int reg = Opl2Test; reg <= Opl2LastRegister; ++reg) {
        // The total levels, 40h-5Fh, silent; every other register 0.
        expected.push_back({0, Narrow<std::uint8_t>(reg),
                            reg >= 0x40 && reg <= 0x5F ? Opl2TotalLevelSilent : std::uint8_t{0}});
    }
    expected.push_back({0, Opl2Test, Opl2WaveSelectEnable});
    EXPECT_EQ(r.opl.writes, expected);
    const std::string write = RegisterWriteBus();
    std::string bus = write;
    // The single read between the writes is the probe looking at the chip's status.
    bus += 'r';
    // The 256 writes are the 255 registers from 01h to FFh and the final write to 01h.
    for (int i = 0; i < 256; ++i) {
        bus += write;
    }
    EXPECT_EQ(r.opl.bus, bus);
    StopMusic(*r.pc, r.player);
}

TEST(PlayerControl, TheFirstRowSoundsOnTheSixthTickAtFiftyTicksASecond) {
    Reader r("rate");
    // Rendering raises the interrupts without going through Ticks, so the fixture's tick number
    // would stay at 0; the writes are stamped with the interrupt's number instead.
    r.opl.stampInterrupts = true;
    r.WriteModule(BaseModule());
    StartMusic(*r.pc, r.player, ModuleName);
    EXPECT_EQ(DosGetVector(*r.pc, TimerVector).handler, &TimerInterrupt);
    // The timer's 1,193,180 Hz divided by 50 is 23,863.6, cut down to 23,863, or 5D37h.
    EXPECT_EQ(r.pc->pit.pendingReload, 0x5D37u);
    // Removes the reset's writes, so the first one left belongs to the first row.
    r.opl.writes.clear();

    // The count in force runs out first; from then on the player's counter repeats.
    while (r.pc->pic.endOfInterrupts < 6) {
        // Rendering a single sample at a time ends the loop right after the sixth interrupt,
        // before a later tick can add writes.
        RenderSound(*r.pc, nullptr, 1);
    }
    ASSERT_FALSE(r.opl.writes.empty());
    EXPECT_EQ(r.opl.writes.front().tick, 6);
    EXPECT_EQ(r.opl.writes.back().tick, 6);
    // 31h is the key-on bit 20h, block 4 as 10h, and 01h for the top bits of the F-number.
    EXPECT_EQ(CountWrites(r.opl, 0xB0, 0x31), 1) << "C-4 keyed on in the first row";

    const std::uint64_t before = r.pc->pic.endOfInterrupts;
    const std::uint64_t minute = 60ull * 3579545 / 72; // samples
    RenderSound(*r.pc, nullptr, minute);
    const double perSecond = static_cast<double>(r.pc->pic.endOfInterrupts - before) / 60.0;
    // The cut-down counter gives 50.001 interrupts a second, and one interrupt more or less at the
    // edges of the minute shifts the result by 1/60, about 0.017, so 0.02 leaves room for both.
    EXPECT_NEAR(perSecond, 50.0, 0.02);
    StopMusic(*r.pc, r.player);
}

TEST(PlayerControl, StopLeavesTheStandardCounterTheOldVectorAndASilentChip) {
    // Also after a tempo effect changed the rate.
    Reader r("stop");
    r.WriteModule(CompileForTest(std::string(TestInstruments) +
                                 "order 0\npattern 0 a a a a a a a a a\n"
                                 "track a\n00 C-4 tone tempo 100\n"));
    const InterruptVector before = DosGetVector(*r.pc, TimerVector);
    ASSERT_EQ(before, SystemVector);
    StartMusic(*r.pc, r.player, ModuleName);
    // The first row, with its tempo effect, is played on the sixth tick; fewer ticks would leave
    // the counter at the 50 Hz value.
    r.Ticks(6);
    EXPECT_EQ(r.pc->pit.pendingReload, 1193180u / 100);
    r.opl.writes.clear();
    StopMusic(*r.pc, r.player);

    // A stopped player leaves FFFFh, while a timer that was not touched still shows 65536. The
    // tests for refused modules use that difference to tell that nothing was switched.
    EXPECT_EQ(r.pc->pit.pendingReload, 0xFFFFu);
    EXPECT_EQ(DosGetVector(*r.pc, TimerVector), before);
    EXPECT_FALSE(r.pc->runtime.exitWork);
    EXPECT_EQ(r.pc->runtime.heapBytesInUse, 0u);
    EXPECT_FALSE(r.player.file.loaded);
    // The reset silences all nine channels: every key-on bit cleared, every level at 3Fh.
    for (int ch = 0; ch < 9; ++ch) {
        EXPECT_EQ(CountWrites(r.opl, Narrow<std::uint8_t>(Opl2KeyBlock + ch), 0x00), 1);
    }
    EXPECT_EQ(CountWrites(r.opl, 0x43, 0x3F), 1);
    StopMusic(*r.pc, r.player); // a second stop finds nothing to do
    EXPECT_EQ(r.pc->pit.pendingReload, 0xFFFFu);
}

TEST(PlayerControl, WithoutAChipTheTimerRunsAndNothingSounds) {
    struct NoChipCase {
        const char* what;
        bool attach;
        std::uint8_t status;
    };
    // Both cases look alike to the probe, since FFh has bit 6 (40h) set as well.
    const NoChipCase cases[] = {
        {"nothing on the bus (388h reads FFh)", false, 0},
        {"a device whose status has bit 6 set", true, 0x40},
    };
    for (const NoChipCase& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(c.attach ? "nochip-device" : "nochip-bus", c.attach);
        r.opl.status = c.status;
        r.WriteModule(BaseModule());
        StartMusic(*r.pc, r.player, ModuleName);
        EXPECT_FALSE(r.player.chipPresent);
        EXPECT_EQ(DosGetVector(*r.pc, TimerVector).handler, &TimerInterrupt);
        EXPECT_EQ(r.pc->pit.pendingReload, 0x5D37u);
        RenderSound(*r.pc, nullptr, 50000);
        // 50,000 samples are just over one second. The count already running takes up to 55 ms of
        // it, and the rest holds about 47 interrupts, so 40 is a loose lower bound.
        EXPECT_GT(r.pc->pic.endOfInterrupts, 40u);
        EXPECT_EQ(r.player.file.state->countdown, 6) << "the tick returns at once";
        EXPECT_EQ(r.pc->timeOfDayTicks, 0u) << "the old handler is not called";
        // Only the probe's preset reaches a device that does not answer.
        const std::vector<OplWrite> probe = {{0, 0x02, 0x01}};
        // In the first case the recording chip is not on the bus, so even the probe's write leaves
        // no record.
        EXPECT_EQ(r.opl.writes, c.attach ? probe : std::vector<OplWrite>{});
        StopMusic(*r.pc, r.player);
        EXPECT_EQ(DosGetVector(*r.pc, TimerVector), SystemVector);
        EXPECT_EQ(r.pc->pit.pendingReload, 0xFFFFu);
    }
}

TEST(PlayerControl, AMissingModuleGivesTheSoundErrorAndExitCodeOne) {
    Reader r("missing");
    // The error ends the program from inside StartMusic, so the call does not return; RunUntilEnd
    // catches the end and gives its exit code.
    const int code = RunUntilEnd([&] { StartMusic(*r.pc, r.player, ModuleName); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(r.host.terminal, "SOUND ERROR:\n"
                               "wrong soundcard (not adlib-compatible) ?!? WiN9x/2000 ?!?!\n"
                               "please start with 'nosound' parameter next time!\n"
                               "thanx..\n");
    EXPECT_TRUE(r.opl.writes.empty());
    EXPECT_EQ(DosGetVector(*r.pc, TimerVector), SystemVector);
    // Still the starting value: the file is found missing before the timer is touched.
    EXPECT_EQ(r.pc->pit.pendingReload, 65536u);
    EXPECT_EQ(r.pc->runtime.heapBytesInUse, 0u);
}

// Offsets in BaseModule: two patterns (H = 1), so the track count lies at 1108, track 0's
// number at 1110 and its rows at 1112 (event C-4 tone, run 89h, event, run B5h), track 1 at
// 1120, the empty track 2 at 1126 (rows C0h at 1128); 1129 bytes in all.
struct Refusal {
    const char* fault; // a part of the message
    // Changes a fresh copy of the good module in place, so the faults do not pile up from case to
    // case.
    std::function<void(std::vector<std::uint8_t>&)> breakIt;
};

TEST(PlayerControl, AModuleThatBreaksTheBoundsIsRefusedBeforeAnythingIsSwitched) {
    const std::vector<std::uint8_t> base = BaseModule();
    // The size and bytes checked here pin the offsets used by the cases. If the packing changes,
    // the test stops at this point instead of breaking the wrong bytes.
    ASSERT_EQ(base.size(), 1129u);
    ASSERT_EQ(std::vector<std::uint8_t>(base.begin() + 1108, base.begin() + 1116),
              (std::vector<std::uint8_t>{3, 0, 0, 0, 0x00, 0x10, 0x18, 0x89}));
    ASSERT_EQ(base[1128], 0xC0);
    // Some cases alter part of an event, whose last two bytes form a little-endian word. D8h as
    // the high byte sets the note in its top four bits to 13, and 19B0h keeps note 1 and octave 4
    // but sets the instrument bits to 27. The 1,110 bytes needed are 1,072, two patterns of 18,
    // and the track count's two.
    const Refusal cases[] = {
        {"shorter than its header (900 bytes)", [](auto& m) { m.resize(900); }},
        {"shorter than its tables (1100 bytes, 1110 needed)", [](auto& m) { m.resize(1100); }},
        {"64 KiB or larger (65536 bytes)", [](auto& m) { m.resize(65536); }},
        {"track number 600 is 576 or above", [](auto& m) { m[1126] = 600 & 0xFF, m[1127] = 2; }},
        {"pattern 1 names track 7 for channel 2, which the module does not hold",
         [](auto& m) { m[1072 + 18 + 4] = 7; }},
        {"position 1 plays pattern 2, above the highest pattern 1", [](auto& m) { m[935] = 2; }},
        {"the song length 129 is above 128", [](auto& m) { m[932] = 129; }},
        {"track 0 row 0: note 13 does not exist", [](auto& m) { m[1114] = 0xD8; }},
        {"track 0 row 0: instrument 27 does not exist",
         [](auto& m) { m[1113] = 0xB0, m[1114] = 0x19; }},
        {"track 0 row 1: a run of no rows (byte 80h)", [](auto& m) { m[1115] = 0x80; }},
        {"the track list ends after 3 of 4 tracks", [](auto& m) { m[1108] = 4; }},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.fault);
        Reader r("refused");
        std::vector<std::uint8_t> module = base;
        c.breakIt(module);
        r.WriteModule(module);
        EXPECT_EQ(RunUntilEnd([&] { StartMusic(*r.pc, r.player, ModuleName); }), 1);
        EXPECT_EQ(r.host.terminal.rfind("SOUND ERROR:\nthe music module vx1_mmsx.dat cannot be "
                                        "played:\n",
                                        0),
                  0u)
            << r.host.terminal;
        // The fault is searched for anywhere after the fixed opening, so each case must fail for
        // its own reason and not just be refused.
        EXPECT_NE(r.host.terminal.find(c.fault), std::string::npos) << r.host.terminal;
        // The module is checked before the chip is even probed, so not a single write may appear.
        EXPECT_TRUE(r.opl.writes.empty());
        EXPECT_EQ(DosGetVector(*r.pc, TimerVector), SystemVector);
        EXPECT_EQ(r.pc->pit.pendingReload, 65536u);
        EXPECT_EQ(r.pc->runtime.heapBytesInUse, 0u);
        EXPECT_FALSE(r.pc->runtime.exitWork);
    }
}

TEST(PlayerControl, EveryEndWhileTheMusicPlaysStopsItExactlyOnce) {
    constexpr int AnyExitCode = -2; // each loader decides its own code
    struct EndCase {
        const char* what;
        int exitCode;
        // Runs while the music is playing and must end the program. Only the first case calls
        // StopMusic itself; the others leave the stop to the program's end.
        std::function<void(Reader&)> end;
    };
    const EndCase cases[] = {
        {"the normal end: text mode, StopMusic, exit 0", 0,
         [](Reader& r) {
             ConsoleTextMode(*r.pc);
             // The music is stopped here and the program then ends at once, so this case also
             // shows that the end does not reset the chip a second time.
             StopMusic(*r.pc, r.player);
             EndProgram(*r.pc, 0);
         }},
        {"the article loader's message", AnyExitCode,
         [](Reader& r) {
             auto article = std::make_unique<ArticleBuffer>();
             LoadArticle(*r.pc, *article, "vx1a_xxx");
         }},
        {"the picture loader's message", AnyExitCode,
         [](Reader& r) {
             auto loader = std::make_unique<GifLoader>();
             ShowPicture(*r.pc, *loader, "vx1_mgfx.dat");
         }},
        {"Ctrl-Break", 255,
         [](Reader& r) {
             r.pc->keyboard.breakPending = true;
             ConsoleWrite(*r.pc, "x");
         }},
        {"a read past the end of a file", ErrorDiskRead,
         [](Reader& r) {
             ByteFile f;
             ASSERT_TRUE(OpenByteFile(*r.pc, f, ModuleName));
             // The module is 1,129 bytes long, so asking for 5,000 runs past its end.
             std::vector<std::uint8_t> into(5000);
             ReadBlock(*r.pc, f, into.data(), into.size());
         }},
        {"the host ending the run (a closed window)", 3,
         [](Reader& r) {
             r.host.maxFrames = 10;
             ConsoleWait(*r.pc, 2000);
         }},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r("ends");
        r.WriteModule(BaseModule());
        const int code = RunUntilEnd([&] {
            StartMusic(*r.pc, r.player, ModuleName);
            // About 0.4 seconds of sound, enough for the first row to play, so each end comes with
            // the timer running and a note started.
            RenderSound(*r.pc, nullptr, 20000);
            c.end(r);
        });
        if (c.exitCode == AnyExitCode) {
            // RunUntilEnd gives -1 when the body returns without ending the program, so another
            // code proves that the loader ended it.
            EXPECT_NE(code, -1) << "the program ended";
        } else {
            EXPECT_EQ(code, c.exitCode);
        }
        // One chip reset at the start, one at the stop.
        EXPECT_EQ(CountWrites(r.opl, 0x01, 0x20), 2);
        EXPECT_EQ(DosGetVector(*r.pc, TimerVector), SystemVector);
        EXPECT_EQ(r.pc->pit.pendingReload, 0xFFFFu);
        EXPECT_EQ(r.pc->runtime.heapBytesInUse, 0u);
        EXPECT_FALSE(r.player.file.loaded);
    }
}

} // namespace
