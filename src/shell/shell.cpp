/*
 * Runs the reader from banner to exit, and reads the issue's music title and intro picture for a
 * host. RunVornixSys keeps everything in one ShellState: start-up fills the contents table and
 * colours, then the loop passes the menu's choice through currentSelection to the article loader
 * and the pager. The last article ends the loop. The two host helpers run apart from that state
 * and report a missing file through their result.
 */
#include "shell/shell.h"

#include "articles/article_store.h"
#include "articles/pager.h"
#include "contents/contents_menu.h"
#include "contents/contents_table.h"
#include "music/music_player.h"
#include "pictures/gif_loader.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/narrow.h"
#include "platform/runtime.h"
#include "screen/palette.h"
#include "screen/starfield.h"
#include "screen/vga_screen.h"

#include <memory>
#include <string>

namespace {

// The program's state for the whole run, fixed in size.
struct ShellState {
    bool soundEnabled = false;
    std::uint8_t currentSelection = 0;
    PaletteScheme scheme;
    PulseState pulse;
    ContentsTable contents;
    GifLoader pictures;
    ArticleBuffer article;
    Starfield stars;
    MusicPlayer music;
};

} // namespace

// Bytes up to 32 separate words, so tabs count like spaces: "  nosound x" gives start 2 and end 9,
// hence "nosound". An empty or blank tail gives an empty word. The result points into `tail` and
// must not outlive it.
std::string_view FirstWord(std::string_view tail) {
    std::size_t start = 0;
    while (start < tail.size() && Wrap8(tail[start]) <= 32) {
        ++start;
    }
    std::size_t end = start;
    while (end < tail.size() && Wrap8(tail[end]) > 32) {
        ++end;
    }
    return tail.substr(start, end - start);
}

bool SoundEnabledFor(std::string_view commandTail) {
    const std::string_view word = FirstWord(commandTail);
    // Only these two spellings count; "NoSound" leaves the music on.
    return !(word == "nosound" || word == "NOSOUND");
}

void RunVornixSys(Pc& pc, const Variant& variant) {
    auto state = std::make_unique<ShellState>();
    ShellState& s = *state;

    // Start-up.
    ConsoleStartUp(pc);
    ConsoleWrite(pc, std::string(MagazineName) + " v" + std::string(variant.versionText));
    ConsoleEndLine(pc);
    ConsoleWait(pc, variant.bannerPauseMs);
    SeedRandom(pc);
    s.soundEnabled = SoundEnabledFor(pc.runtime.commandTail);
    TraceEvent(pc, s.soundEnabled ? "sound on" : "sound off");
    if (s.soundEnabled) {
        StartMusic(pc, s.music, MusicModuleFile);
    }
    SetSchemeValues(s.scheme);
    BiosSetVideoMode(pc, GraphicsMode13h);
    ConsoleGraphicsOutput(pc);
    ConsoleWait(pc, variant.blackPauseMs);
    ShowPicture(pc, s.pictures, IntroPictureFile);
    ConsoleWait(pc, variant.introPauseMs);
    FadeOut(pc);
    BiosSetTypematic(pc, 0, 0); // 250 ms, then 30 per second
    s.pulse.pulseDelta = 1;
    s.currentSelection = 1;
    BuildContentsTable(pc, s.contents);

    // The issue loop.
    const MenuContext menu{s.contents, s.pictures, s.scheme, s.pulse};
    const PagerContext pager{s.article, s.scheme, s.pulse, s.stars};
    for (;;) {
        // Each pass begins after a FadeOut, so the old page is cleared before ApplyScheme brings
        // the colours back.
        SetTextColour(pc, 0);
        FillScreen(pc, 0);
        ApplyScheme(pc, s.scheme);
        RunContentsMenu(pc, menu, s.currentSelection);
        FadeOut(pc);
        TraceEvent(pc, "selected " + std::to_string(s.currentSelection));
        if (s.currentSelection == HiddenPageMarker) {
            LoadArticle(pc, s.article, HiddenPageKey);
            // The marker is no index into the articles, so it is replaced by entry 1 before the
            // menu runs again.
            s.currentSelection = 1;
        } else {
            LoadArticle(pc, s.article, s.contents.articles[s.currentSelection].key.View());
        }
        RunPager(pc, pager);
        // Reading the last article ends the program: with 5 articles, choice 5 leaves the loop
        // after the pager, while choice 2 returns to the menu.
        if (s.currentSelection == s.contents.articleCount) {
            FinalFade(pc);
            break;
        }
        FadeOut(pc);
    }

    // Shut-down: the music plays on through the final fade and stops in text mode.
    ConsoleTextMode(pc);
    // Must come before EndProgram, whose ProgramEnd unwinds this function and destroys the state
    // holding the player.
    if (s.soundEnabled) {
        StopMusic(pc, s.music);
    }
    EndProgram(pc, 0);
}

std::string IssueMusicTitle(Pc& pc) {
    ByteFile file;
    std::string title;
    if (OpenByteFile(pc, file, MusicModuleFile)) {
        // The module is only a pointer and size into the file's bytes, so the title is taken
        // before the file is closed.
        title = ModuleTitle(MusicModule{file.data.data(), file.data.size()});
        CloseByteFile(pc, file);
    }
    return title.empty() ? std::string(MusicModuleFile) : title;
}

bool DecodeIntroPicture(Pc& pc, std::array<std::uint8_t, 256 * 3>& palette) {
    auto loader = std::make_unique<GifLoader>();
    ByteFile probe;
    // Opening the file first tells a missing picture apart without starting the loader. On either
    // failure `palette` keeps its old contents.
    if (!OpenByteFile(pc, probe, IntroPictureFile)) {
        return false;
    }
    CloseByteFile(pc, probe);
    try {
        LoadPicture(pc, *loader, IntroPictureFile);
    } catch (const ProgramEnd&) {
        return false; // a broken picture: the program says so itself when it runs
    }
    palette = loader->targetPalette;
    return true;
}
