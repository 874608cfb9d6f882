// The article pager: the title rule, a window of 16 lines over the drifting starfield, the
// footer with caption and percentage; paged with a dissolve, left with Escape.
#pragma once

#include "articles/article_store.h"
#include "platform/pc.h"
#include "screen/palette.h"
#include "screen/starfield.h"

#include <cstdint>
#include <string>

constexpr int TitleRow = 4;
constexpr int FirstWindowRow = 6;
constexpr int WindowLines = 16;
constexpr int FooterRow = 23;
constexpr std::uint8_t FrameColour = 7;
constexpr std::uint16_t DissolveFirstOffset = 11'201;
constexpr std::uint16_t DissolveLastOffset = 53'760;
// The widest title and caption the rows have room for.
constexpr std::size_t TitleFit = 37;
constexpr std::size_t CaptionFit = 31;

struct PagerContext {
    const ArticleBuffer& article;
    const PaletteScheme& scheme;
    PulseState& pulse;
    Starfield& stars;
};

struct PagerState {
    std::int16_t top = 0;
};

void RunPager(Pc& pc, const PagerContext& context);
void DrawPage(Pc& pc, const PagerContext& context, const PagerState& state, bool dissolve);

// The texts of the frame rows, in code page 437.
std::string TitleRule(const ShortString<255>& title);
std::string Footer(const ShortString<255>& caption, std::int16_t top, std::int32_t windowPositions);
// The percentage in its field of 3: how far down the window is.
std::string PercentageText(std::int16_t top, std::int32_t windowPositions);
// The window position a key byte leads to, or the same position when it does not move.
std::int16_t TopAfterKey(std::uint8_t key, std::int16_t top, std::int32_t windowPositions);
