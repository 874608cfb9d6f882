// What every host does around a run of the program, written once: the PC with the data
// folder, the command tail and the time of day, the chip on the bus when the music is on,
// the program's end caught. A host is a row of HostDrivers: its kind, its title and the hook
// that opens it; the session it opens is the Host the PC calls and has the hooks for the
// start and the end of the run. Another host is one more row and its session.
#pragma once

#include "host/host_options.h"
#include "platform/opl2_port.h"
#include "platform/pc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The PC of one run and the chip on its bus.
struct HostRun {
    std::unique_ptr<Pc> pc;
    std::unique_ptr<Opl2Port> chip; // when the music is on and the host can play it
    int exitCode = 0;
};

// A host opened for one run.
struct HostSession : Host {
    // What the time of day reads when the program seeds its random generator.
    virtual std::uint64_t TimeOfDaySeed() = 0;
    // The music is on: whether the chip goes on the bus (before the program runs).
    virtual bool SoundAvailable(Pc&) { return true; }
    // The PC is set up and the chip attached; the program is about to run. Nonzero: the run
    // ends with that exit code before it starts.
    virtual int Start(HostRun&) { return 0; }
    // The program has ended with run.exitCode.
    virtual void Finish(HostRun&) {}
};

struct HostDriver {
    HostKind kind;
    std::string_view title; // --help lists the host's own options under it
    // Opens the host; on failure (no display, a file it cannot write) says why and returns
    // nullptr with the exit code.
    std::unique_ptr<HostSession> (*open)(const HostOptions& options, int& exitCode);
};

std::span<const HostDriver> HostDriverTable();

// Whether `dir` is a folder the program can read its files from; if not, the one-line reason.
bool DataFolderUsable(const std::string& dir, std::string& reason);

// What the shared start reads of the issue before a host opens: the files of an issue from a
// zip (the run-time's in-memory files) and the issue's own contents file.
struct IssueStart {
    std::vector<MemoryFile> files;
    std::vector<ContentsRecord> contents; // empty: the contents compiled in
    std::string contentsFile;             // the contents file read, as said; empty when none
};

// Reads the issue the data path names, a folder or (natively) a zip: false with the one line
// to say (exit code 2) when the folder cannot be read or (`issueWanted`) holds none of the
// issue's four files, the zip cannot be read or holds no issue, or the issue's contents.txt
// breaks a rule (its file, line and column).
bool StartIssue(const std::string& dataPath, bool issueWanted, IssueStart& issue,
                std::string& reason);

// Runs the reader on the host the options choose; returns the exit code. What StartIssue
// refuses is the host's own command-line error (exit code 2), said in one line before any host
// opens.
int RunHost(const HostOptions& options);
// The same for another program (a test's), which may do without an issue.
int RunHost(const HostOptions& options, const std::function<void(Pc&)>& program);
// The same on a session already open (a test's), with the issue's start already read.
int RunSession(HostSession& session, const HostOptions& options,
               const std::function<void(Pc&)>& program, const IssueStart& issue = {});
