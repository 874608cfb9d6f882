/*
 * Describes the host options of the command line in one table and drives both the parser and the
 * help from it. ParseHostOptions looks up each leading "--" argument with FindOption and lets the
 * entry's store function check and keep the value; the words after the options become the
 * program's command tail. HostUsage walks the same table, first for the options every host takes
 * and then driver by driver, while AppendOption fills in the placeholders and wraps the words. An
 * entry added to Options is therefore both parsed and listed without further code.
 */
#include "host/host_options.h"

#include "host/host_run.h"
#include "platform/keys.h"
#include "platform/narrow.h"
#include "platform/opl2.h"
#ifndef __EMSCRIPTEN__
#include "host/video_recorder.h"
#endif

#include <charconv>

namespace {

// The help's width: options in a column of 21 after an indent of 2, their help after that.
constexpr std::size_t UsageWidth = 80;
constexpr std::size_t OptionIndent = 2;
constexpr std::size_t OptionColumn = 21;
constexpr int MaxScale = 16;

// Accepts digits only, to the end of the text: from_chars takes no sign for an unsigned type and
// reports a number too large for 64 bits, and the end pointer shows leftovers, as in "12x".
bool ParseUnsigned(std::string_view text, std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseShot(std::string_view text, ShotRequest& shot) {
    // Splits at the first colon, so the file name may hold more of them: "120:a:b.png" is frame
    // 120 and "a:b.png". "120:" and frame 0 are refused.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon + 1 >= text.size()) {
        return false;
    }
    shot.path = std::string(text.substr(colon + 1));
    return ParseUnsigned(text.substr(0, colon), shot.frame) && shot.frame > 0;
}

// Stores a value that must not be empty.
template <std::string HostOptions::*Field>
bool StoreText(HostOptions& o, std::string_view value, std::string&) {
    // The field is set even for an empty value; the false result makes ParseHostOptions stop with
    // an error.
    o.*Field = std::string(value);
    return !value.empty();
}

// A store function returns false to refuse its value and may fill in error; when it leaves error
// empty, ParseHostOptions writes a general message. The plain flags return the value of their
// assignment, which is true. Order matters for the help, which lists the entries of a group as
// they stand here, and the names in braces are replaced by AppendOption.
const HostOption Options[] = {
    {"--help", "", EveryHost, "this text",
     [](HostOptions& o, std::string_view, std::string&) { return o.help = true; }},
    {"--version", "", EveryHost, "the version",
     [](HostOptions& o, std::string_view, std::string&) { return o.version = true; }},
    {"--data-dir", "DIR", EveryHost,
     "where the issue's files are (default: the current directory when it holds an issue, else the "
     "installed one)",
     StoreText<&HostOptions::dataDir>},
    {"--fullscreen", "", EveryHost, "start in fullscreen (window: Alt+Enter or F11 toggles)",
     [](HostOptions& o, std::string_view, std::string&) { return o.fullscreen = true; }},
    {"--scale", "N", EveryHost, "initial window size, N times 320x240",
     [](HostOptions& o, std::string_view value, std::string&) {
         std::uint64_t n = 0;
         if (!ParseUnsigned(value, n) || n < 1 || n > MaxScale) {
             return false;
         }
         o.scale = Narrow<int>(n);
         return true;
     }},
    {"--headless", "", EveryHost,
     "run without a window on a virtual clock (for tests and recording)",
     [](HostOptions& o, std::string_view, std::string&) {
         o.host = HostKind::Headless;
         return true;
     }},
    {"--verbose", "", HostBit(HostKind::Window),
     "show what SDL and the system's libraries say on standard error (kept off otherwise)",
     [](HostOptions& o, std::string_view, std::string&) { return o.verbose = true; }},
    {"--keys", "SCRIPT", HostBit(HostKind::Headless),
     "keys offered one at a time when the program asks for one: {keys}, single characters, "
     "wait:N (N frames), shot:FILE.png; separated by blanks",
     [](HostOptions& o, std::string_view value, std::string&) {
         // Unlike StoreText, this takes an empty value: "--keys=" gives a script without items.
         o.keys = std::string(value);
         return true;
     }},
    {"--shot", "N:FILE.png", HostBit(HostKind::Headless),
     "the screen as shown at the N-th retrace (repeatable)",
     [](HostOptions& o, std::string_view value, std::string& error) {
         ShotRequest shot;
         if (!ParseShot(value, shot)) {
             error = "--shot wants N:FILE with N >= 1, not '" + std::string(value) + "'";
             return false;
         }
         o.shots.push_back(shot);
         return true;
     }},
    {"--shot-at-exit", "FILE", HostBit(HostKind::Headless), "the screen when the program ends",
     StoreText<&HostOptions::shotAtExit>},
    {"--seed", "N", HostBit(HostKind::Headless),
     "the time of day the random generator is seeded from",
     [](HostOptions& o, std::string_view value, std::string&) {
         // seedGiven tells a seed of 0 from no seed at all, for which ConfigureHeadlessHost puts
         // in 1.
         return o.seedGiven = ParseUnsigned(value, o.seed);
     }},
    {"--trace", "FILE", HostBit(HostKind::Headless),
     "one line per event: modes, console writes, file opens, exit",
     StoreText<&HostOptions::tracePath>},
    {"--max-frames", "N", HostBit(HostKind::Headless),
     "end a run still going at the N-th retrace (exit code 3)",
     [](HostOptions& o, std::string_view value, std::string&) {
         // 0 is refused because the headless host takes a maxFrames of 0 as no limit.
         return ParseUnsigned(value, o.maxFrames) && o.maxFrames > 0;
     }},
    {"--wav", "FILE", HostBit(HostKind::Headless),
     "the chip's output at its own rate ({wavRateHz} Hz), mono 16-bit",
     StoreText<&HostOptions::wavPath>},
    {"--opl-log", "FILE", HostBit(HostKind::Headless),
     "every chip register write: <sample> <reg> <value>, then <total> end",
     StoreText<&HostOptions::oplLogPath>},
    {"--vgm", "FILE", HostBit(HostKind::Headless),
     "every chip register write as a VGM 1.51 (one YM3812, waits in 44,100 Hz samples, a GD3 "
     "tag), for VGM players",
     StoreText<&HostOptions::vgmPath>},
#ifndef __EMSCRIPTEN__
    {"--video", "FILE", HostBit(HostKind::Headless),
     "record what the run shows, with the sound: FILE.webm (VP9 and Opus) or FILE.mp4 (H.264 "
     "and AAC), a frame each retrace; Ctrl+C ends it with a playable file",
     [](HostOptions& o, std::string_view value, std::string& error) {
         VideoFormat format{};
         if (!VideoFormatForPath(value, format)) {
             error = "--video wants a FILE.webm or FILE.mp4, not '" + std::string(value) + "'";
             return false;
         }
         o.videoPath = std::string(value);
         return true;
     }},
    {"--video-size", "WxH", HostBit(HostKind::Headless),
     "the video's picture size instead of {videoSize} with 5:6 pixels (even, {videoSides}), the "
     "screen at 4:3 in it with sharp scaling",
     [](HostOptions& o, std::string_view value, std::string& error) {
         if (!ParseVideoSize(value, o.videoWidth, o.videoHeight)) {
             error = "--video-size wants WxH, both even and from " + std::to_string(MinVideoSide) +
                     " to " + std::to_string(MaxVideoSide) + ", not '" + std::string(value) + "'";
             return false;
         }
         return true;
     }},
#endif
};

const HostOption* FindOption(std::string_view name) {
    for (const HostOption& option : Options) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// The search resumes behind the inserted text, so a replacement that contains the placeholder
// cannot loop forever.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

// 49716 as "49,716". Strings here are built by appending, not by adding onto a literal: GCC 12
// at -O3 warns falsely (-Wrestrict) on the latter.
std::string WithThousands(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the number of digits left is a multiple of three: 49716 has 3 left
        // at i = 2. The test for i = 0 keeps a number such as 123456 from starting with a comma.
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

// One option's lines: the name and argument in their column, the help's words wrapped after
// it.
void AppendOption(std::string& out, const HostOption& option) {
    // The names come from NamedKeys, so the help of --keys follows that table.
    std::string keys;
    for (const NamedKey& key : NamedKeys) {
        if (!keys.empty()) {
            keys += ' ';
        }
        keys += key.name;
    }
    std::string help(option.help);
    ReplaceAll(help, "{keys}", keys);
    ReplaceAll(help, "{wavRateHz}", WithThousands(Opl2WavRateHz));
#ifndef __EMSCRIPTEN__
    ReplaceAll(help, "{videoSize}",
               std::to_string(DefaultVideoWidth) + "x" + std::to_string(DefaultVideoHeight));
    ReplaceAll(help, "{videoSides}",
               std::to_string(MinVideoSide) + " to " + std::to_string(MaxVideoSide));
#endif

    std::string line(OptionIndent, ' ');
    line += option.name;
    if (!option.argument.empty()) {
        line += '=';
        line += option.argument;
    }
    const std::size_t helpColumn = OptionIndent + OptionColumn;
    // "  --scale=N" is 11 characters and is padded to 23; a name reaching past the column still
    // gets one blank before its help.
    line.resize(std::max(line.size() + 1, helpColumn), ' ');
    bool lineHasWords = false;
    for (std::size_t at = 0; at < help.size();) {
        // For the last word find gives npos, which min brings down to the end; at then passes
        // help.size() and the loop stops.
        const std::size_t end = std::min(help.find(' ', at), help.size());
        const std::string_view word = std::string_view(help).substr(at, end - at);
        at = end + 1;
        // The 1 is the blank before the word, and a line of exactly 80 characters still fits. A
        // word too long for a line is put on it whole, since a line without words is not broken.
        if (lineHasWords && line.size() + 1 + word.size() > UsageWidth) {
            out += line;
            out += '\n';
            line = std::string(helpColumn, ' ');
            lineHasWords = false;
        }
        if (lineHasWords) {
            line += ' ';
        }
        line += word;
        lineHasWords = true;
    }
    out += line;
    out += '\n';
}

} // namespace

std::span<const HostOption> HostOptionTable() {
    return Options;
}

// Options end at the first argument not starting with "--" or just after a bare "--", so in
// "nosound --verbose" both words go to the program. The first bad option returns at once with
// error set and commandTail empty. The option's hosts mask is not looked at here.
HostOptions ParseHostOptions(const std::vector<std::string>& args) {
    HostOptions o;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.substr(0, 2) != "--") {
            break;
        }
        if (arg == "--") {
            ++i;
            break;
        }
        // Only the first '=' splits, so a value may contain others.
        const std::size_t eq = arg.find('=');
        const bool hasValue = eq != std::string_view::npos;
        const HostOption* option = FindOption(arg.substr(0, eq));
        std::string error;
        // An argument name and a value have to come together: "--scale" without a value and
        // "--help=x" both make the comparison true and are refused. The tests run left to right,
        // so a null option is not dereferenced.
        if (option == nullptr || option->argument.empty() == hasValue ||
            !option->store(o, hasValue ? arg.substr(eq + 1) : std::string_view(), error)) {
            o.error =
                error.empty() ? "unknown or malformed option '" + std::string(arg) + "'" : error;
            return o;
        }
    }
    for (std::size_t first = i; i < args.size(); ++i) {
        if (i > first) {
            o.commandTail += ' ';
        }
        o.commandTail += args[i];
    }
    return o;
}

std::string HostUsage() {
    std::string out = "usage: vornixsys [HOST OPTIONS] [--] [nosound]\n"
                      "\n"
                      "Host options (before the program's own words; \"--\" ends them):\n";
    for (const HostOption& option : Options) {
        if (option.hosts == EveryHost) {
            AppendOption(out, option);
        }
    }
    for (const HostDriver& driver : HostDriverTable()) {
        // The heading waits for the driver's first own option, so a driver without one gets no
        // heading. An option whose mask holds several drivers is listed under each of them.
        bool titled = false;
        for (const HostOption& option : Options) {
            if (option.hosts != EveryHost && (option.hosts & HostBit(driver.kind)) != 0) {
                if (!titled) {
                    out += std::string(driver.title) + " only:\n";
                    titled = true;
                }
                AppendOption(out, option);
            }
        }
    }
    out += "\nThe program reads only its first word: \"nosound\" or \"NOSOUND\" switches the music "
           "off.\n"
           "\n"
           "Keys in the menu: Up/Down (also H/P), Home/End (also G/O) move; Enter opens the\n"
           "entry; Tab opens the hidden page. Leaving the last entry ends the reader.\n"
           "Keys in an article: Space or PgDn (also Q) the next page, Backspace or PgUp\n"
           "(also I) the page before, Home/End (also G/O) the first and last page, Esc the\n"
           "menu.\n"
           "Keys of the window: F11 or Alt+Enter toggles fullscreen; F12 saves a screenshot\n"
           "in the current directory as vornixsys-NNNN.png (the text screen as\n"
           "vornixsys-NNNN.txt); Ctrl+Pause is Ctrl+Break. Closing the window ends the run\n"
           "(exit code 255), so do Ctrl+C and SIGTERM (130 and 143).\n"
           "Every file a run writes (captures, shots, video, trace) is written whole or not at\n"
           "all; one that cannot be written is named with the reason, and the run ends with\n"
           "exit code 4.\n";
    return out;
}
