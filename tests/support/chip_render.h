// A register timeline rendered on a chip fresh from its reset, as the chip tests compare them.
#pragma once

#include "platform/opl2.h"
#include "platform/opl_log.h"

#include <cstdint>
#include <vector>

inline std::vector<std::int16_t> RenderFromReset(const OplLog& log) {
    Opl2 chip;
    ResetOpl2(chip);
    std::vector<std::int16_t> out;
    RenderOplLog(chip, log, out);
    return out;
}
