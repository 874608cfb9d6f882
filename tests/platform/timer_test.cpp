/*
 * Runs the timer interrupt along the sound timeline and checks when its ticks fall, then checks
 * the heap's accounting. RenderSound moves time forward, and the handler on the timer vector is
 * called as counts run out. One chip sample is 24 timer counts, so tick times can be compared as
 * sample indexes.
 */
#include "platform/narrow.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct TickLog {
    std::vector<std::uint64_t> samples; // the sample index each tick came before
    bool sendEoi = true;
};

// The context pointer is the test's own TickLog, so the log has to live as long as the vector
// points here.
void LoggingHandler(Pc& pc, void* context) {
    auto* log = static_cast<TickLog*>(context);
    log->samples.push_back(pc.soundSamples);
    if (log->sendEoi) {
        OutPort(pc, InterruptControllerPort, EndOfInterrupt);
    }
}

// The counter port takes the low byte first; swapping the two writes would load a different count.
void WriteCounter(Pc& pc, std::uint16_t counter) {
    OutPort(pc, TimerCounterPort, LowByte(counter));
    OutPort(pc, TimerCounterPort, HighByte(counter));
}

TEST(Timer, TicksFallOnTheSampleTimelineAtTheCounterRate) {
    auto pc = std::make_unique<Pc>();
    TickLog log;
    const InterruptVector system = DosGetVector(*pc, TimerVector);
    EXPECT_EQ(system.handler, &SystemTimerHandler);
    DosSetVector(*pc, TimerVector, InterruptVector{LoggingHandler, &log});
    WriteCounter(*pc, 0x5D37); // 23,863 counts: 50.0 per second
    // The count in force runs out first (65,536 counts), then the new one repeats.
    RenderSound(*pc, nullptr, 2 * Opl2WavRateHz);
    // The first tick comes after 0.055 s and the rest at 50 per second, so two seconds give about
    // 98.
    ASSERT_GE(log.samples.size(), 90u);
    EXPECT_EQ(log.samples[0], 65536u / 24);
    for (std::size_t i = 2; i < log.samples.size(); ++i) {
        const std::uint64_t gap = log.samples[i] - log.samples[i - 1];
        EXPECT_TRUE(gap == 994 || gap == 995) << "23,863 / 24 = 994.3 samples";
    }
    // Over a long run the rate is exactly 1,193,182 / 23,863 per second of samples.
    const double seconds =
        static_cast<double>(log.samples.back() - log.samples[1]) / Opl2SampleRateHz;
    // The span runs from samples[1] to the last tick, which is size - 2 gaps.
    EXPECT_NEAR(static_cast<double>(log.samples.size() - 2) / seconds, TimerClockHz / 23863, 0.05);
}

TEST(Timer, AMissingEndOfInterruptHoldsFurtherTicks) {
    auto pc = std::make_unique<Pc>();
    TickLog log;
    log.sendEoi = false;
    DosSetVector(*pc, TimerVector, InterruptVector{LoggingHandler, &log});
    // 240 counts are 10 samples, so hundreds of ticks fall due in the run below, yet one is
    // logged.
    WriteCounter(*pc, 240);
    RenderSound(*pc, nullptr, 10000);
    EXPECT_EQ(log.samples.size(), 1u);
    OutPort(*pc, InterruptControllerPort, EndOfInterrupt);
    // Ten samples are one full period. The handler still sends no end of interrupt, so the count
    // stops at 2.
    RenderSound(*pc, nullptr, 10);
    EXPECT_EQ(log.samples.size(), 2u);
}

TEST(Timer, TheSystemHandlerCountsTheTimeOfDay) {
    auto pc = std::make_unique<Pc>();
    RenderSound(*pc, nullptr, Opl2WavRateHz); // one second at counter 0 (65,536): 18.2 ticks
    EXPECT_EQ(pc->timeOfDayTicks, 18u);
    EXPECT_EQ(pc->pic.endOfInterrupts, 18u);
    EXPECT_EQ(SamplesBefore(DotClockHz), 49715u) << "3,579,545 / 72 = 49,715.9 per second";
}

TEST(Heap, BlocksComeAndGoAndTheLimitEndsWith203) {
    RecordingHost host;
    auto pc = std::make_unique<Pc>(&host);
    pc->runtime.heapLimitBytes = 1000;
    std::uint8_t* a = AllocateBlock(*pc, 600);
    a[599] = 1;
    EXPECT_EQ(pc->runtime.heapBytesInUse, 600u);
    // 600 + 401 is one byte over the limit. The refused block must not be counted, or the total
    // after FreeBlock would not be 0.
    EXPECT_EQ(RunUntilEnd([&] { AllocateBlock(*pc, 401); }), ErrorOutOfMemory);
    FreeBlock(*pc, a);
    EXPECT_EQ(pc->runtime.heapBytesInUse, 0u);
    EXPECT_TRUE(pc->runtime.heapBlocks.empty());
}

} // namespace
