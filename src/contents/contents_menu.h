// The contents menu: the contents over the menu background, a pulsing highlight moved
// with the arrows, Home, End (and G H O P), left with Enter (the entry) or Tab (hidden page).
#pragma once

#include "contents/contents_table.h"
#include "pictures/gif_loader.h"
#include "platform/issue_files.h"
#include "platform/pc.h"
#include "screen/palette.h"

#include <array>
#include <cstdint>

constexpr int ArticleColumn = 13;
constexpr int SectionColumn = 14;
constexpr std::uint8_t EntryColour = 1;
constexpr std::uint8_t HighlightColour = 5;
constexpr std::uint8_t SectionColour = 7;

struct MenuState {
    std::int8_t menuCursor = 1;
    std::array<std::uint8_t, MaxArticles + 1> entryColour{};
    std::array<ShortString<3>, MaxArticles + 1> entryMarker{};
    std::uint8_t lastKey = 0;
};

struct MenuContext {
    const ContentsTable& contents;
    GifLoader& pictures;
    const PaletteScheme& scheme;
    PulseState& pulse;
};

// Reads currentSelection as the entry to highlight first; writes the choice into it.
void RunContentsMenu(Pc& pc, const MenuContext& context, std::uint8_t& currentSelection);
