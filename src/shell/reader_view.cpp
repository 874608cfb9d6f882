/*
 * Works out what the reader is showing from the cursor column and colour of its console writes.
 * NoteConsoleWrite gathers the entries' rows in the view while the menu draws, and moves the
 * change count only when place or highlight differs. CurrentPlace and EntryOnRow read that state
 * back.
 */
#include "shell/reader_view.h"

#include "contents/contents_menu.h"
#include "platform/narrow.h"

#include <algorithm>

namespace {

constexpr int PagerColumn = 1;

void SetPlace(ReaderView& view, ReaderPlace place, int cursor) {
    if (view.place != place || view.menuCursor != cursor) {
        view.place = place;
        view.menuCursor = cursor;
        ++view.changes;
    }
}

// Adds `row` to the entries' rows, kept in order.
int AddEntryRow(ReaderView& view, int row) {
    auto* begin = view.entryRows.begin();
    auto* end = begin + view.entryCount;
    // Rows stay sorted and unique, so a redrawn row keeps its number: with rows 5, 7 and 9, row 7
    // is entry 2.
    auto* at = std::lower_bound(begin, end, row);
    if (at == end || *at != row) {
        if (view.entryCount == Narrow<int>(view.entryRows.size())) {
            return 0;
        }
        // Copies from the back because the ranges overlap; the size check above keeps end + 1
        // inside the array.
        std::copy_backward(at, end, end + 1);
        *at = Narrow<std::uint8_t>(row);
        ++view.entryCount;
    }
    return EntryOnRow(view, row);
}

} // namespace

void NoteConsoleWrite(ReaderView& view, const Pc& pc, std::string_view bytes) {
    if (!pc.console.graphicsOutput) {
        SetPlace(view, ReaderPlace::Start, 0);
        return;
    }
    const int column = pc.console.column;
    const int row = pc.console.row;
    const int colour = pc.console.textAttr & 0x0F;
    if (column == ArticleColumn) {
        if (view.rowsStale) {
            view.entryCount = 0;
            view.rowsStale = false;
        }
        const int entry = AddEntryRow(view, row);
        if (colour == HighlightColour && bytes.starts_with('(') && entry != 0) {
            SetPlace(view, ReaderPlace::Menu, entry);
        } else {
            SetPlace(view, ReaderPlace::MenuOpen, 0);
        }
    } else if (column == SectionColumn) {
        SetPlace(view, ReaderPlace::MenuOpen, 0);
    } else if (column == PagerColumn) {
        // The old rows stay readable until the next write at the article column empties them.
        view.rowsStale = true;
        SetPlace(view, ReaderPlace::Article, 0);
    }
}

ReaderPlace CurrentPlace(const ReaderView& view, const Pc& pc) {
    // The screen mode can change without a write, so the stored place alone may be out of date.
    return pc.console.graphicsOutput ? view.place : ReaderPlace::Start;
}

int EntryOnRow(const ReaderView& view, int row) {
    for (int n = 0; n < view.entryCount; ++n) {
        if (view.entryRows[Narrow<std::size_t>(n)] == row) {
            return n + 1;
        }
    }
    return 0;
}
