// The host's command line: options starting with "--" come first ("--" ends them); what
// follows is the program's own command tail. Every option is one row of HostOptionTable: its
// name, its argument, the hosts it is for, its help line and how it is stored; the parser and
// --help both read the table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The hosts the reader runs on, one row each in HostDrivers (host_run.h).
enum class HostKind : std::uint8_t { Window, Headless, Web };
// The host a run gets without --headless: the window, or in the browser build the page.
#ifdef __EMSCRIPTEN__
constexpr HostKind DefaultHostKind = HostKind::Web;
#else
constexpr HostKind DefaultHostKind = HostKind::Window;
#endif
// A set of hosts: one bit per HostKind.
using HostSet = unsigned;
constexpr HostSet HostBit(HostKind kind) {
    return 1u << static_cast<unsigned>(kind);
}
constexpr HostSet EveryHost = HostBit(HostKind::Window) | HostBit(HostKind::Headless);

struct ShotRequest {
    std::uint64_t frame = 0;
    std::string path;
};

struct HostOptions {
    bool help = false;
    bool version = false;
    HostKind host = DefaultHostKind;
    bool fullscreen = false;
    int scale = 0;        // 0: the host's choice
    bool verbose = false; // window: SDL's and the system libraries' own messages shown
    std::string dataDir = ".";
    // headless only
    std::string keys;
    std::vector<ShotRequest> shots;
    std::string shotAtExit;
    bool seedGiven = false;
    std::uint64_t seed = 0;
    std::string tracePath;
    std::uint64_t maxFrames = 0; // 0: no limit
    std::string wavPath;
    std::string oplLogPath;
    std::string vgmPath;
    std::string videoPath;
    int videoWidth = 0; // 0: the recorder's own size
    int videoHeight = 0;
    // the program's own
    std::string commandTail;
    std::string error; // a parse error, shown with the usage
};

struct HostOption {
    std::string_view name;     // with its leading "--"
    std::string_view argument; // shown after '='; empty: the option takes no value
    HostSet hosts;             // the hosts it is for (--help lists it under them)
    // Its help, words wrapped by --help; "{keys}" stands for the key script's key names and
    // "{wavRateHz}" for the chip's sample rate.
    std::string_view help;
    // Stores the value ("" for an option without one); false when the value is malformed,
    // with `error` set when the option has a message of its own.
    bool (*store)(HostOptions& options, std::string_view value, std::string& error);
};

std::span<const HostOption> HostOptionTable();

HostOptions ParseHostOptions(const std::vector<std::string>& args);
std::string HostUsage();
