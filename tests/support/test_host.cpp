/*
 * Carries out the host's side of a test run and the file helpers around it. The program calls the
 * RecordingHost hooks as it runs, and RunUntilEnd turns the ProgramEnd exception that stops it
 * into an exit code.
 */
#include "support/test_host.h"

#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

void RecordingHost::OnRetrace(Pc& pc, std::uint64_t frame) {
    retraces = frame;
    // Runs before the limit is checked, so the callback still sees the last retrace.
    if (onRetrace) {
        onRetrace(pc, frame);
    }
    if (maxFrames != 0 && frame >= maxFrames) {
        EndProgram(pc, 3);
    }
}

void RecordingHost::KeyWanted(Pc& pc) {
    // With no keys left nothing is delivered, and a program waiting for one goes on until
    // maxFrames, if set.
    if (!keys.empty()) {
        const KeyWord word = keys.front();
        keys.pop_front();
        KeyStroke(pc, word);
    }
}

void RecordingHost::Trace(Pc& pc, const std::string& line) {
    trace.push_back(line);
    // Both lists grow together, so an index into trace also finds its time.
    traceTimes.push_back(pc.clock);
}

void RecordingHost::TerminalOutput(Pc&, std::string_view utf8) {
    terminal.append(utf8);
}

int RunUntilEnd(const std::function<void()>& body) {
    try {
        body();
    } catch (const ProgramEnd& end) {
        return end.exitCode;
    }
    return -1;
}

std::string FreshTestDir(const std::string& name) {
    // Tests run in parallel processes: each test gets directories of its own.
    std::string test = "no-test";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        test = std::string(info->test_suite_name()) + "." + info->name();
        // Parameterised tests have slashes in their names, which would otherwise make nested
        // directories.
        for (char& c : test) {
            if (c == '/') {
                c = '_';
            }
        }
    }
    const std::filesystem::path dir =
        std::filesystem::path(VORNIX_BINARY_DIR) / "test-files" / test / name;
    // A second call with the same name in one test deletes what the first one left.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    // Binary mode keeps the "\r\n" of the article store as given.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only the "\n" is removed; a "\r" before it stays.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}
