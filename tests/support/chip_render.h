// A register timeline rendered on a chip fresh from its reset, as the chip tests compare them.
#pragma once

#include "platform/opl2.h"
#include "platform/opl_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::int16_t> RenderFromReset(const OplLog& log) {
    Opl2 chip;
    ResetOpl2(chip);
    std::vector<std::int16_t> out;
    RenderOplLog(chip, log, out);
    return out;
}

// `got` holds the writes of `want`, in order and at the same samples, and its total, so that
// both render alike (checked too).
inline void ExpectSameTimeline(const OplLog& got, const OplLog& want, const std::string& name) {
    ASSERT_EQ(got.writes.size(), want.writes.size()) << name;
    for (std::size_t i = 0; i < want.writes.size(); ++i) {
        EXPECT_EQ(got.writes[i].sample, want.writes[i].sample) << name << " write " << i;
        EXPECT_EQ(got.writes[i].reg, want.writes[i].reg) << name << " write " << i;
        EXPECT_EQ(got.writes[i].value, want.writes[i].value) << name << " write " << i;
    }
    EXPECT_EQ(got.totalSamples, want.totalSamples) << name;
    EXPECT_EQ(RenderFromReset(got), RenderFromReset(want)) << name;
}

// The writes of `got` are those of `want` in order, each (and the total) within one chip sample
// of its time: what survives a round trip through the 44,100 Hz grid of a VGM.
inline testing::AssertionResult SameWritesWithinOneSample(const OplLog& got, const OplLog& want) {
    if (got.writes.size() != want.writes.size()) {
        return testing::AssertionFailure()
               << got.writes.size() << " writes, not " << want.writes.size();
    }
    const auto near = [](std::uint64_t a, std::uint64_t b) { return a <= b + 1 && b <= a + 1; };
    for (std::size_t i = 0; i < want.writes.size(); ++i) {
        const OplLogWrite& g = got.writes[i];
        const OplLogWrite& w = want.writes[i];
        if (g.reg != w.reg || g.value != w.value || !near(g.sample, w.sample)) {
            return testing::AssertionFailure()
                   << "write " << i << ": " << std::hex << int{g.reg} << "=" << int{g.value}
                   << std::dec << " at " << g.sample << ", not " << std::hex << int{w.reg} << "="
                   << int{w.value} << std::dec << " at " << w.sample;
        }
    }
    if (!near(got.totalSamples, want.totalSamples)) {
        return testing::AssertionFailure()
               << got.totalSamples << " samples in all, not " << want.totalSamples;
    }
    return testing::AssertionSuccess();
}
