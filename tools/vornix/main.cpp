// vornix: one command for the tools that make and check an issue.
#include "platform/narrow.h"
#include "vornix/commands.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// One row of the command table. `run` gets the arguments after the command's name, and what it
// returns becomes the exit status. PrintUsage indents only the first line of `usage`, so later
// lines bring their own indent.
struct ToolCommand {
    std::string_view name;
    std::string_view usage;
    int (*run)(const ToolArgs&);
};

// The order here is the order of the help text. Lookup is by exact name and the first match wins,
// so a second row with the same name would be listed but never run.
constexpr ToolCommand Commands[] = {
    {"gif",
     "gif [--reserve=LIST] IN.png OUT  convert a picture to the GIF87a the reader shows\n"
     "  gif --render PICTURE OUT.png | gif --render-menu PICTURE OUT.png  show a picture as the\n"
     "    reader shows the intro, or as the menu's background with the menu",
     CommandGif},
    {"opl-render",
     "opl-render [--loops=N] [--imf-rate=HZ] FILE OUT.wav  render a register log, a VGM\n"
     "    (.vgm/.vgz), a DRO, an IMF or a RAW capture through the chip (a VGM once to its end;\n"
     "    --loops=N: its looped part N times; an IMF at 560 Hz, .wlf 700 Hz)",
     CommandOplRender},
    {"play",
     "play [--loops=N] [--imf-rate=HZ] [--seconds=N] FILE  listen to what opl-render reads, or a\n"
     "    music module, on the sound device (space pauses, Left/Right seek, q quits)",
     CommandPlay},
    {"pack", "pack SRC_DIR OUT      pack the article sources into the article store", CommandPack},
    {"module", "module compile TEXT OUT | module decompile MODULE TEXT  music module text form",
     CommandModule},
    {"music-render",
     "music-render MODULE OUT.wav --seconds=N [--opl-log=FILE] [--vgm=FILE]  play a module\n"
     "    offline (--vgm: the chip's writes as a VGM 1.51 with a GD3 tag)",
     CommandMusicRender},
    {"check", "check DIR             list what the reader would meet in an issue folder",
     CommandCheck},
    {"preview",
     "preview menu DIR ENTRY OUT.png | page DIR KEY PAGE OUT.png [--stars] | sheet DIR OUT.png"
     "  screens of an issue folder as the reader shows them",
     CommandPreview},
    {"export",
     "export [--reader=DIR] ISSUE OUTDIR  the issue as a static web site: contents, articles,\n"
     "    pictures as PNG, the music as Ogg Vorbis (--reader: the browser build's site beside it)",
     CommandExport},
    {"icons",
     "icons ISSUE OUTDIR    the browser reader's app icons, favicon and web app manifest, made\n"
     "    from the intro picture",
     CommandIcons},
    {"service-worker",
     "service-worker WORKER SITE  the site's service worker, listing every file of SITE, with\n"
     "    a version computed from them",
     CommandServiceWorker},
};

// Goes to stdout when help was asked for and to stderr after a wrong command line, which keeps the
// text out of piped output.
void PrintUsage(std::FILE* to) {
    std::fputs("usage: vornix COMMAND ARGS...\n\ncommands:\n", to);
    for (const ToolCommand& c : Commands) {
        // A string_view need not end in a zero byte, so its length is passed as the precision,
        // which printf takes as an int.
        std::fprintf(to, "  %.*s\n", Narrow<int>(c.usage.size()), c.usage.data());
    }
}

} // namespace

int main(int argc, char** argv) {
    // Besides the missing name, this guards the range below: with argc 1, argv + 2 would lie past
    // argv + argc.
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const std::string_view name = argv[1];
    if (name == "--help" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    // The command's own name is left out: "vornix pack SRC OUT" has argc 4 and gives two
    // arguments, SRC as args[0]. A bare command gives an empty list.
    ToolArgs args(argv + 2, argv + argc);
    for (const ToolCommand& c : Commands) {
        if (c.name == name) {
            return c.run(args);
        }
    }
    std::fprintf(stderr, "vornix: unknown command '%s'\n", argv[1]);
    PrintUsage(stderr);
    return 2;
}
