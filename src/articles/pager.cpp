#include "articles/pager.h"

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/narrow.h"
#include "platform/runtime.h"
#include "screen/vga_screen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr char RuleSingle = ByteChar(196); // ─
constexpr char RuleDouble = ByteChar(205); // ═

void Dissolve(Pc& pc) {
    std::uint8_t* segment = VideoSegment(pc);
    for (int k = 7; k >= 1; --k) {
        WaitVerticalRetrace(pc);
        // Only a lit pixel draws a number, so eight dark ones in a row are passed over at
        // once; the lit ones are visited in the same order as one at a time.
        auto dissolvePixel = [&](std::uint32_t offset) {
            if (segment[offset] != 0 && k < Random(pc, 10)) {
                segment[offset] = 0;
            }
        };
        constexpr std::uint32_t Group = sizeof(std::uint64_t);
        std::uint32_t offset = DissolveFirstOffset;
        for (; offset + Group - 1 <= DissolveLastOffset; offset += Group) {
            std::uint64_t pixels = 0;
            std::memcpy(&pixels, segment + offset, Group);
            if (pixels == 0) {
                continue;
            }
            for (std::uint32_t i = 0; i < Group; ++i) {
                dissolvePixel(offset + i);
            }
        }
        for (; offset <= DissolveLastOffset; ++offset) {
            dissolvePixel(offset);
        }
    }
}

} // namespace

std::string TitleRule(const ShortString<255>& title) {
    // A title too long for the row is cut to what fits, so the row never runs on.
    const std::string_view shown = title.View().substr(0, TitleFit);
    return std::string(TitleFit - shown.size(), RuleSingle) + RuleDouble + " " + std::string(shown);
}

std::string PercentageText(std::int16_t top, std::int32_t windowPositions) {
    // An article that fits on one page has no positions to move through: it is all shown.
    if (windowPositions <= 0) {
        return "100";
    }
    const double p = (top + 1) / static_cast<double>(windowPositions) * 100.0;
    return FormatFixed(p, 3, 0);
}

std::string Footer(const ShortString<255>& caption, std::int16_t top,
                   std::int32_t windowPositions) {
    const std::string_view shown = caption.View().substr(0, CaptionFit);
    std::string row = std::string(shown) + " " + RuleDouble;
    if (shown.size() <= CaptionFit - 1) {
        row += std::string(CaptionFit - shown.size(), RuleSingle);
    }
    return row + RuleDouble + " " + PercentageText(top, windowPositions) + "%";
}

std::int16_t TopAfterKey(std::uint8_t key, std::int16_t top, std::int32_t windowPositions) {
    const std::int32_t t = top;
    // The keys come a byte at a time: a scan code's byte is also a letter's (PgUp I, PgDn Q,
    // Home G, End O).
    switch (key) {
    case CharBackspace:
    case ScanPageUp:
        if (t > 0) {
            return Narrow<std::int16_t>(std::max<std::int32_t>(t - 16, 0));
        }
        break;
    case CharSpace:
    case ScanPageDown:
        if (t + 1 < windowPositions) {
            return Narrow<std::int16_t>(std::min<std::int32_t>(t + 16, windowPositions - 1));
        }
        break;
    case ScanHome:
        if (t > 0) {
            return 0;
        }
        break;
    case ScanEnd:
        if (t < windowPositions - 1) {
            return Narrow<std::int16_t>(windowPositions - 1);
        }
        break;
    default:
        break;
    }
    return top;
}

void DrawPage(Pc& pc, const PagerContext& context, const PagerState& state, bool dissolve) {
    const ArticleBuffer& article = context.article;
    if (dissolve) {
        Dissolve(pc);
    }
    ApplyScheme(pc, context.scheme);
    SetTextColour(pc, FrameColour);
    PlaceCursor(pc, 1, FooterRow);
    ConsoleWrite(pc, Footer(article.caption, state.top, article.windowPositions));
    ConsoleEndLine(pc);
    HideTextColours(pc);
    PlaceCursor(pc, 1, FirstWindowRow);
    for (int i = state.top + 1; i <= state.top + WindowLines; ++i) {
        SetTextColour(pc, article.lineColours[i]);
        ConsoleWrite(pc, article.lines[i].View());
        ConsoleEndLine(pc);
    }
    ShowTextColours(pc, context.scheme);
}

void RunPager(Pc& pc, const PagerContext& context) {
    const ArticleBuffer& article = context.article;
    PagerState state;
    FillScreen(pc, 0);
    SetTextColour(pc, FrameColour);
    PlaceCursor(pc, 1, TitleRow);
    ConsoleWrite(pc, TitleRule(article.title));
    DrawPage(pc, context, state, false);
    InitStars(pc, context.stars);

    for (;;) {
        WaitVerticalRetrace(pc);
        PulseColour(pc, context.pulse);
        StepStars(pc, context.stars);
        if (!ConsoleKeyWaiting(pc)) {
            continue;
        }
        const std::uint8_t key = ConsoleReadKey(pc);
        const std::int16_t next = TopAfterKey(key, state.top, article.windowPositions);
        if (next != state.top) {
            EraseStars(pc, context.stars);
            state.top = next;
            DrawPage(pc, context, state, true);
            InitStars(pc, context.stars);
        }
        if (key == CharEsc) {
            return;
        }
    }
}
