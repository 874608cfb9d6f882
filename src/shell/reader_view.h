// What the reader shows, followed from the program's console writes, for a host whose input is
// not a keyboard (a touch screen): whether the contents menu waits for a key and which of its
// entries is highlighted, or whether an article is on the screen. The menu draws its entries at
// the article column, the highlighted one in the highlight colour behind "("; the pager writes
// at column 1; nothing is written on the graphics screen before the first menu. The entries'
// rows come from the menu's own drawing of its contents table.
#pragma once

#include "platform/pc.h"

#include <array>
#include <cstdint>
#include <string_view>

enum class ReaderPlace : std::uint8_t {
    Start,    // the banner, the pauses and the intro picture (or the text screen at the end)
    MenuOpen, // the menu is drawing or leaving: no entry is highlighted
    Menu,     // the menu waits with an entry highlighted
    Article,  // the pager (an article or the hidden page)
};

struct ReaderView {
    ReaderPlace place = ReaderPlace::Start;
    // The rows (1-25) of the menu's article entries, top to bottom: entry n is entryRows[n - 1].
    std::array<std::uint8_t, 20> entryRows{};
    int entryCount = 0;
    int menuCursor = 0;        // the highlighted entry, 1 ... entryCount (0: none)
    bool rowsStale = true;     // an article came between: the next menu drawing starts anew
    std::uint32_t changes = 0; // counts changes of place or highlight
};

// Follows one console write (the cursor and colour as pc.console has them before it).
void NoteConsoleWrite(ReaderView& view, const Pc& pc, std::string_view bytes);
// The place as it is now: the text screen is always the start (or the end).
ReaderPlace CurrentPlace(const ReaderView& view, const Pc& pc);
// The entry on console row `row`, 1 ... entryCount, or 0.
int EntryOnRow(const ReaderView& view, int row);
