// The host's command line: options starting with "--" come first ("--" ends them); what
// follows is the program's own command tail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShotRequest {
    std::uint64_t frame = 0;
    std::string path;
};

struct HostOptions {
    bool help = false;
    bool version = false;
    bool headless = false;
    bool fullscreen = false;
    int scale = 0; // 0: the host's choice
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
    // the program's own
    std::string commandTail;
    std::string error; // a parse error, shown with the usage
};

HostOptions ParseHostOptions(const std::vector<std::string>& args);
std::string HostUsage();
