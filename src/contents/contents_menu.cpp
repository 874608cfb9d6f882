/*
 * Draws the issue's contents once, then runs the key loop that moves the highlight until Enter or
 * Tab ends it. MenuState holds each entry's colour and marker; ResetEntries rebuilds both from the
 * cursor, and WriteAt puts one row on the screen. Each pass draws the highlighted row, waits for a
 * key, redraws that row plain and only then moves the cursor, so a move touches just two rows.
 */
#include "contents/contents_menu.h"

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/narrow.h"
#include "platform/runtime.h"

#include <string>

namespace {

void ResetEntries(MenuState& menu, const ContentsTable& contents) {
    for (int n = 1; n <= contents.articleCount; ++n) {
        menu.entryColour[n] = EntryColour;
        menu.entryMarker[n] = "   ";
    }
    menu.entryColour[menu.menuCursor] = HighlightColour;
    menu.entryMarker[menu.menuCursor] = "(";
}

void WriteAt(Pc& pc, std::uint8_t colour, int column, int row, const std::string& text) {
    SetTextColour(pc, colour);
    PlaceCursor(pc, column, row);
    ConsoleWrite(pc, text);
    ConsoleEndLine(pc);
}

std::string Capitalised(const ShortString<255>& title) {
    std::string text;
    for (char c : title.View()) {
        text += ByteChar(UpperCase(Wrap8(c)));
    }
    return text;
}

} // namespace

void RunContentsMenu(Pc& pc, const MenuContext& context, std::uint8_t& currentSelection) {
    const ContentsTable& contents = context.contents;
    MenuState menu;

    ShowPicture(pc, context.pictures, MenuBackgroundFile);
    ApplyScheme(pc, context.scheme);

    // currentSelection must be an entry number from 1 to articleCount, since it indexes the
    // tables. After a Tab it holds 99, so the caller must set it again before the next call.
    menu.menuCursor = Narrow<std::int8_t>(currentSelection);
    ResetEntries(menu, contents);
    for (int n = 1; n <= contents.articleCount; ++n) {
        const ArticleEntry& entry = contents.articles[n];
        WriteAt(pc, menu.entryColour[n], ArticleColumn, entry.row,
                menu.entryMarker[n].Str() + entry.title.Str() + "  ");
    }
    for (int s = 1; s <= contents.sectionCount; ++s) {
        const SectionEntry& section = contents.sections[s];
        WriteAt(pc, SectionColour, SectionColumn, section.row, section.title.Str());
    }

    for (;;) {
        const ArticleEntry& highlighted = contents.articles[menu.menuCursor];
        WriteAt(pc, menu.entryColour[menu.menuCursor], ArticleColumn, highlighted.row,
                menu.entryMarker[menu.menuCursor].Str() + Capitalised(highlighted.title) + ") ");

        // The body runs before the test, so the colour pulses at least once per key even when keys
        // are already queued.
        do {
            PulseColourOnRetrace(pc, context.pulse);
        } while (!ConsoleKeyWaiting(pc));
        menu.lastKey = ConsoleReadKey(pc);

        menu.entryMarker[menu.menuCursor] = "   ";
        menu.entryColour[menu.menuCursor] = EntryColour;
        // The plain row is exactly as wide as the highlighted one and so wipes its brackets: for a
        // title of 10 letters, 3+10 against 1+10+2, both 13.
        WriteAt(pc, EntryColour, ArticleColumn, highlighted.row,
                menu.entryMarker[menu.menuCursor].Str() + highlighted.title.Str());

        switch (menu.lastKey) {
        case ScanHome: // also G
            menu.menuCursor = 1;
            break;
        case ScanUp: // also H
            if (menu.menuCursor > 1) {
                --menu.menuCursor;
            }
            break;
        case ScanEnd: // also O
            menu.menuCursor = Narrow<std::int8_t>(contents.articleCount);
            break;
        case ScanDown: // also P
            if (menu.menuCursor < contents.articleCount) {
                ++menu.menuCursor;
            }
            break;
        case CharEnter:
            currentSelection = Narrow<std::uint8_t>(menu.menuCursor);
            break;
        case CharTab:
            currentSelection = HiddenPageMarker;
            break;
        default:
            break;
        }
        // This sets state only; the new highlight reaches the screen at the top of the next pass.
        ResetEntries(menu, contents);
        if (menu.lastKey == CharEnter || menu.lastKey == CharTab) {
            return;
        }
    }
}
