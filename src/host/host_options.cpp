#include "host/host_options.h"

#include <charconv>
#include <string_view>

namespace {

bool ParseUnsigned(std::string_view text, std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseShot(std::string_view text, ShotRequest& shot) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon + 1 >= text.size()) {
        return false;
    }
    shot.path = std::string(text.substr(colon + 1));
    return ParseUnsigned(text.substr(0, colon), shot.frame) && shot.frame > 0;
}

} // namespace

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
        const std::size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : arg.substr(eq + 1);
        const bool hasValue = eq != std::string_view::npos;
        std::uint64_t number = 0;
        if (name == "--help" && !hasValue) {
            o.help = true;
        } else if (name == "--version" && !hasValue) {
            o.version = true;
        } else if (name == "--headless" && !hasValue) {
            o.headless = true;
        } else if (name == "--fullscreen" && !hasValue) {
            o.fullscreen = true;
        } else if (name == "--scale" && ParseUnsigned(value, number) && number >= 1 &&
                   number <= 16) {
            o.scale = static_cast<int>(number);
        } else if (name == "--data-dir" && hasValue && !value.empty()) {
            o.dataDir = std::string(value);
        } else if (name == "--keys" && hasValue) {
            o.keys = std::string(value);
        } else if (name == "--shot" && hasValue) {
            ShotRequest shot;
            if (!ParseShot(value, shot)) {
                o.error = "--shot wants N:FILE with N >= 1, not '" + std::string(value) + "'";
                return o;
            }
            o.shots.push_back(shot);
        } else if (name == "--shot-at-exit" && hasValue && !value.empty()) {
            o.shotAtExit = std::string(value);
        } else if (name == "--seed" && ParseUnsigned(value, number)) {
            o.seedGiven = true;
            o.seed = number;
        } else if (name == "--trace" && hasValue && !value.empty()) {
            o.tracePath = std::string(value);
        } else if (name == "--max-frames" && ParseUnsigned(value, number) && number > 0) {
            o.maxFrames = number;
        } else if (name == "--wav" && hasValue && !value.empty()) {
            o.wavPath = std::string(value);
        } else if (name == "--opl-log" && hasValue && !value.empty()) {
            o.oplLogPath = std::string(value);
        } else {
            o.error = "unknown or malformed option '" + std::string(arg) + "'";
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
    return "usage: vornixsys [HOST OPTIONS] [--] [nosound]\n"
           "\n"
           "Host options (before the program's own words; \"--\" ends them):\n"
           "  --help               this text\n"
           "  --version            the version\n"
           "  --data-dir=DIR       where the issue's files are (default: the current directory)\n"
           "  --fullscreen         start in fullscreen (window: Alt+Enter or F11 toggles)\n"
           "  --scale=N            initial window size, N times 320x240\n"
           "  --headless           run without a window on a virtual clock (for tests and "
           "recording)\n"
           "Headless only:\n"
           "  --keys=SCRIPT        keys offered one at a time when the program asks for one:\n"
           "                       Enter Esc Tab Up Down Left Right Home End PgUp PgDn Space\n"
           "                       Backspace CtrlBreak, single characters, wait:N (N frames),\n"
           "                       shot:FILE.png; separated by blanks\n"
           "  --shot=N:FILE.png    the screen as shown at the N-th retrace (repeatable)\n"
           "  --shot-at-exit=FILE  the screen when the program ends\n"
           "  --seed=N             the time of day the random generator is seeded from\n"
           "  --trace=FILE         one line per event: modes, console writes, file opens, exit\n"
           "  --max-frames=N       end a run still going at the N-th retrace (exit code 3)\n"
           "  --wav=FILE           the chip's output at its own rate (49,716 Hz), mono 16-bit\n"
           "  --opl-log=FILE       every chip register write: <sample> <reg> <value>, then\n"
           "                       <total> end\n"
           "\n"
           "The program reads only its first word: \"nosound\" or \"NOSOUND\" switches the music "
           "off.\n";
}
