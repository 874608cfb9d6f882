// Test support for the player: an FM chip stand-in on the bus that records every register
// write (with the tick it came in) and the status reads between them, and a player started
// on a module compiled from text in the test.
#pragma once

#include "music/music_player.h"
#include "platform/narrow.h"
#include "platform/timer.h"
#include "support/test_host.h"
#include "vornix/module_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

struct OplWrite {
    int tick = 0;
    std::uint8_t reg = 0;
    std::uint8_t value = 0;
    bool operator==(const OplWrite&) const = default;
};
inline void PrintTo(const OplWrite& w, std::ostream* os);

struct RecordingOpl : SoundDevice {
    std::uint8_t status = 0x00; // what port 388h reads (bit 6 set: no chip answers)
    int tick = 0;               // stamped on every write
    // Stamp the number of the timer interrupt running (counted by the ends of interrupt)
    // instead of `tick`, for runs on the sound timeline.
    bool stampInterrupts = false;
    std::uint8_t index = 0;
    std::vector<OplWrite> writes;
    std::string bus; // every access: 'i' index, 'd' data, 'r' status read

    std::uint8_t In(Pc& pc, std::uint16_t port) override;
    void Out(Pc& pc, std::uint16_t port, std::uint8_t value) override;
    std::int16_t NextSample(Pc&) override { return 0; }
};

// A player on a fresh PC with the recording chip, started on a module; `Ticks` runs the
// installed timer interrupt directly, numbering the ticks from 1.
struct PlayerFixture {
    RecordingHost host;
    std::unique_ptr<Pc> pc = std::make_unique<Pc>(&host);
    RecordingOpl opl;
    MusicPlayer player;
    std::vector<std::uint8_t> image;
    std::unique_ptr<PlayerState> state = std::make_unique<PlayerState>();
    int tickNumber = 0;

    explicit PlayerFixture(bool attachChip = true);
    void Start(const std::vector<std::uint8_t>& module); // clears the reset's writes
    void Ticks(int count);
    std::vector<OplWrite> WritesTo(const std::vector<std::uint8_t>& regs) const;
};

// What one register write does on the bus: the index, 6 status reads, the data, 22 reads.
// (Built by appending: GCC 12 at -O3 sees a false overlap in a chain of + on std::string.)
inline std::string RegisterWriteBus() {
    std::string bus = "i";
    bus.append(6, 'r');
    bus += 'd';
    bus.append(22, 'r');
    return bus;
}

// ---------------------------------------------------------------------------------------

inline void PrintTo(const OplWrite& w, std::ostream* os) {
    char text[40];
    std::snprintf(text, sizeof text, "{tick %d, %02Xh=%02Xh}", w.tick, w.reg, w.value);
    *os << text;
}

inline std::uint8_t RecordingOpl::In(Pc&, std::uint16_t port) {
    if (port == Opl2StatusPort) {
        bus += 'r';
        return status;
    }
    return 0xFF;
}

inline void RecordingOpl::Out(Pc& pc, std::uint16_t port, std::uint8_t value) {
    if (port == Opl2IndexPort) {
        bus += 'i';
        index = value;
    } else if (port == Opl2DataPort) {
        bus += 'd';
        const int stamp = stampInterrupts ? Narrow<int>(pc.pic.endOfInterrupts + 1) : tick;
        writes.push_back(OplWrite{stamp, index, value});
    }
}

// Two instruments every test module may use:
//   1 tone: frequency modulation, modulator level 1Ah, carrier C5h (key-scale bits 11, level 5)
//   2 organ: both operators sound, modulator 48h, carrier 0Ah
inline const char* const TestInstruments = R"(
instrument 1 tone "Tone"
  mod 21 1A F2 54 00
  car 01 C5 F3 55 01
  conn 0C
instrument 2 organ "Organ"
  mod 22 48 F0 0F 00
  car 21 0A F0 0F 00
  conn 01
)";

// Compiles module text; fails the test on an error.
inline std::vector<std::uint8_t> CompileForTest(const std::string& text) {
    std::vector<std::uint8_t> module;
    std::string error;
    EXPECT_TRUE(CompileModuleText(text, module, error)) << error << "\n" << text;
    return module;
}

inline PlayerFixture::PlayerFixture(bool attachChip) {
    if (attachChip) {
        pc->opl = &opl;
    }
}

inline void PlayerFixture::Start(const std::vector<std::uint8_t>& module) {
    image = module;
    PlayerStart(*pc, player, MusicModule{image.data(), image.size()}, state.get());
    opl.writes.clear();
    opl.bus.clear();
}

inline void PlayerFixture::Ticks(int count) {
    for (int i = 0; i < count; ++i) {
        opl.tick = ++tickNumber;
        const InterruptVector v = DosGetVector(*pc, TimerVector);
        ASSERT_EQ(v.handler, &TimerInterrupt);
        v.handler(*pc, v.context);
    }
}

inline std::vector<OplWrite> PlayerFixture::WritesTo(const std::vector<std::uint8_t>& regs) const {
    std::vector<OplWrite> out;
    std::copy_if(opl.writes.begin(), opl.writes.end(), std::back_inserter(out),
                 [&](const OplWrite& w) {
                     return std::find(regs.begin(), regs.end(), w.reg) != regs.end();
                 });
    return out;
}
