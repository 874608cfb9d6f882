// The chip's timeline readers on any bytes: a VGM (gzipped or not), a DRO 2.0 or a register
// log, as `vornix opl-render` takes them from the world; what parses is rendered for a moment
// on the chip.
#include "fuzz_support.h"

#include "platform/opl2.h"
#include "platform/opl_log.h"
#include "vornix/opl_timeline.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace {

// Enough of each timeline to reach its first writes, not a whole song per input.
constexpr std::uint64_t RenderedSamples = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    OplTimeline timeline;
    std::string error;
    const int loops = size > 0 ? 1 + data[0] % 3 : 1;
    if (!ParseOplTimeline(std::span(data, size), loops, timeline, error)) {
        Require(!error.empty(), "a refused timeline says why");
        return 0;
    }
    const OplLog& log = timeline.log;
    std::uint64_t last = 0;
    for (const OplLogWrite& w : log.writes) {
        Require(w.sample >= last, "the writes are in time order");
        last = w.sample;
    }
    Require(log.writes.empty() || last <= log.totalSamples, "every write is within the timeline");
    OplLog head;
    head.totalSamples = std::min(log.totalSamples, RenderedSamples);
    for (const OplLogWrite& w : log.writes) {
        if (w.sample >= head.totalSamples) {
            break;
        }
        head.writes.push_back(w);
    }
    Opl2 chip;
    ResetOpl2(chip);
    std::vector<std::int16_t> out;
    RenderOplLog(chip, head, out);
    Require(out.size() == head.totalSamples, "the render has one sample per timeline sample");
    return 0;
}
