#include "host/headless_host.h"

#include "host/png_image.h"
#include "host/screen_image.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/opl2_port.h"
#include "platform/opl_log.h"
#include "platform/text_codes.h"
#include "platform/timer.h"
#include "shell/shell.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>

namespace {

struct NamedKey {
    std::string_view name;
    KeyWord word;
};

// Keys by name, as the keyboard BIOS delivers them: character and scan code.
constexpr NamedKey NamedKeys[] = {
    {"Enter", MakeKeyWord(13, 0x1C)},       {"Esc", MakeKeyWord(27, 0x01)},
    {"Tab", MakeKeyWord(9, 0x0F)},          {"Space", MakeKeyWord(32, 0x39)},
    {"Backspace", MakeKeyWord(8, 0x0E)},    {"Up", MakeKeyWord(0, ScanUp)},
    {"Down", MakeKeyWord(0, ScanDown)},     {"Left", MakeKeyWord(0, ScanLeft)},
    {"Right", MakeKeyWord(0, ScanRight)},   {"Home", MakeKeyWord(0, ScanHome)},
    {"End", MakeKeyWord(0, ScanEnd)},       {"PgUp", MakeKeyWord(0, ScanPageUp)},
    {"PgDn", MakeKeyWord(0, ScanPageDown)},
};

// Decodes one UTF-8 character filling the whole token; false otherwise.
bool SingleCharacter(std::string_view token, char32_t& c) {
    std::size_t pos = 0;
    return DecodeUtf8Character(token, pos, c) && pos == token.size();
}

bool ParseToken(std::string_view token, ScriptItem& item) {
    for (const NamedKey& key : NamedKeys) {
        if (token == key.name) {
            item.kind = ScriptItem::Kind::Key;
            item.word = key.word;
            return true;
        }
    }
    if (token == "CtrlBreak") {
        item.kind = ScriptItem::Kind::Break;
        return true;
    }
    if (token.substr(0, 5) == "wait:") {
        const std::string_view n = token.substr(5);
        item.kind = ScriptItem::Kind::Wait;
        const auto r = std::from_chars(n.data(), n.data() + n.size(), item.frames);
        return !n.empty() && r.ec == std::errc() && r.ptr == n.data() + n.size();
    }
    if (token.substr(0, 5) == "shot:") {
        item.kind = ScriptItem::Kind::Shot;
        item.path = std::string(token.substr(5));
        return !item.path.empty();
    }
    char32_t c = 0;
    if (SingleCharacter(token, c)) {
        const int code = UnicodeToCp437(c);
        if (code > 0) {
            item.kind = ScriptItem::Kind::Key;
            item.word = MakeKeyWord(static_cast<std::uint8_t>(code), 0);
            return true;
        }
    }
    return false;
}

void TakeShot(const Pc& pc, const std::string& path) {
    const std::string written = SaveScreenshot(pc, path);
    if (written.empty()) {
        std::fprintf(stderr, "vornixsys: cannot write the screenshot %s\n", path.c_str());
    }
}

} // namespace

bool ParseKeyScript(std::string_view script, std::vector<ScriptItem>& items, std::string& error) {
    items.clear();
    std::size_t pos = 0;
    int number = 0;
    while (pos < script.size()) {
        if (script[pos] == ' ' || script[pos] == '\t' || script[pos] == '\n') {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < script.size() && script[end] != ' ' && script[end] != '\t' &&
               script[end] != '\n') {
            ++end;
        }
        ++number;
        const std::string_view token = script.substr(pos, end - pos);
        ScriptItem item;
        if (!ParseToken(token, item)) {
            error = "key script: cannot read token " + std::to_string(number) + " '" +
                    std::string(token) + "' at character " + std::to_string(pos + 1);
            return false;
        }
        items.push_back(item);
        pos = end;
    }
    return true;
}

std::string SaveScreenshot(const Pc& pc, const std::string& path) {
    if (pc.vga.videoMode == GraphicsMode13h) {
        return WriteIndexedPng(path, GraphicsScreenImage(pc)) ? path : std::string();
    }
    std::string textPath = path;
    const std::size_t dot = textPath.rfind('.');
    const std::size_t slash = textPath.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        textPath.resize(dot);
    }
    textPath += ".txt";
    std::ofstream out(textPath, std::ios::binary);
    out << TextScreenDump(pc.vga);
    return out ? textPath : std::string();
}

void HeadlessHost::WaitUntil(Pc& pc, Ticks until) {
    const std::uint64_t due = SamplesBefore(until);
    std::int16_t buffer[4096];
    while (pc.soundSamples < due) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(due - pc.soundSamples, 4096));
        RenderSound(pc, buffer, n);
        if (wav != nullptr) {
            WriteWavSamples(*wav, buffer, n);
        }
    }
}

void HeadlessHost::OnRetrace(Pc& pc, std::uint64_t frame) {
    for (const ShotRequest& shot : shots) {
        if (shot.frame == frame) {
            TakeShot(pc, shot.path);
        }
    }
    if (maxFrames != 0 && frame >= maxFrames) {
        std::fflush(terminal);
        std::fprintf(stderr, "vornixsys: the run reached --max-frames=%llu and was stopped\n",
                     static_cast<unsigned long long>(maxFrames));
        EndProgram(pc, 3);
    }
}

void HeadlessHost::KeyWanted(Pc& pc) {
    const std::uint64_t frame = FrameAt(pc.clock);
    while (frame >= keysNotBeforeFrame) {
        if (script.empty()) {
            std::fflush(terminal);
            std::fprintf(stderr,
                         "vornixsys: the key script is used up and the program waits for a key "
                         "(frame %llu); stopped\n",
                         static_cast<unsigned long long>(frame));
            EndProgram(pc, 3);
        }
        const ScriptItem item = script.front();
        script.pop_front();
        switch (item.kind) {
        case ScriptItem::Kind::Key:
            KeyStroke(pc, item.word);
            return;
        case ScriptItem::Kind::Break:
            KeyboardBreak(pc);
            return;
        case ScriptItem::Kind::Wait:
            keysNotBeforeFrame = frame + item.frames;
            break;
        case ScriptItem::Kind::Shot:
            TakeShot(pc, item.path);
            break;
        }
    }
}

void HeadlessHost::Trace(Pc&, const std::string& line) {
    if (traceFile != nullptr) {
        std::fprintf(traceFile, "%s\n", line.c_str());
    }
}

void HeadlessHost::TerminalOutput(Pc&, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), terminal);
}

int RunHeadless(const HostOptions& options) {
    HeadlessHost host;
    std::vector<ScriptItem> items;
    std::string error;
    if (!ParseKeyScript(options.keys, items, error)) {
        std::fprintf(stderr, "vornixsys: %s\n", error.c_str());
        return 2;
    }
    host.script.assign(items.begin(), items.end());
    host.shots = options.shots;
    host.maxFrames = options.maxFrames;
    if (!options.tracePath.empty()) {
        host.traceFile = std::fopen(options.tracePath.c_str(), "w");
        if (host.traceFile == nullptr) {
            std::fprintf(stderr, "vornixsys: cannot write the trace %s\n",
                         options.tracePath.c_str());
            return 2;
        }
    }
    auto pc = std::make_unique<Pc>(&host);
    // The chip is there when the music is on; otherwise port 388h finds nothing.
    std::unique_ptr<Opl2Port> chip;
    if (SoundEnabledFor(options.commandTail)) {
        chip = std::make_unique<Opl2Port>();
        pc->opl = chip.get();
    }
    OplLogWriter oplLog;
    if (!options.oplLogPath.empty()) {
        if (!OpenOplLogWriter(oplLog, options.oplLogPath, "vornixsys headless run")) {
            std::fprintf(stderr, "vornixsys: cannot write the register log %s\n",
                         options.oplLogPath.c_str());
            return 2;
        }
        if (chip) {
            chip->log = &oplLog;
        }
    }
    WavWriter wav;
    if (!options.wavPath.empty()) {
        if (!OpenWavWriter(wav, options.wavPath, 49716)) {
            std::fprintf(stderr, "vornixsys: cannot write the sound %s\n", options.wavPath.c_str());
            return 2;
        }
        host.wav = &wav;
    }
    pc->runtime.dataDir = options.dataDir;
    pc->runtime.commandTail = options.commandTail;
    pc->runtime.timeOfDaySeed = options.seedGiven ? options.seed : 1;
    int exitCode = 0;
    try {
        RunVornixSys(*pc);
    } catch (const ProgramEnd& end) {
        exitCode = end.exitCode;
    }
    std::fflush(host.terminal);
    // The writes still on the bus when the program ended (the stop's chip reset) reach the
    // chip in the samples after the end.
    while (chip && !chip->pending.empty()) {
        host.WaitUntil(*pc, pc->clock + TicksPerMs);
        pc->clock += TicksPerMs;
    }
    if (!options.shotAtExit.empty()) {
        TakeShot(*pc, options.shotAtExit);
    }
    if (oplLog.file != nullptr && !CloseOplLogWriter(oplLog, pc->soundSamples)) {
        std::fprintf(stderr, "vornixsys: the register log could not be written in full\n");
    }
    if (host.wav != nullptr && !CloseWavWriter(wav)) {
        std::fprintf(stderr, "vornixsys: the sound could not be written in full\n");
    }
    if (host.traceFile != nullptr) {
        std::fclose(host.traceFile);
    }
    return exitCode;
}
