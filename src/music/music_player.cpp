/*
 * Takes the music from file to sound and back. StartMusic loads the file into heap blocks, has the
 * image checked and lets PlayerStart take over the timer interrupt; StopMusic removes the
 * interrupt before it frees the blocks, because the handler plays from them. The run-time's exit
 * work follows along: at first it gives back just the memory and, once the player runs, it is the
 * whole of StopMusic.
 */
#include "music/music_player.h"

#include "music/opl_voice.h"
#include "music/sequencer.h"
#include "platform/console.h"
#include "platform/narrow.h"
#include "platform/runtime.h"
#include "platform/timer.h"

#include <initializer_list>
#include <new>
#include <string>

namespace {

constexpr std::size_t FileNameCapacity = 255;
constexpr int SoundErrorExitCode = 1;

void WriteLines(Pc& pc, std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) {
        ConsoleWrite(pc, line);
        ConsoleEndLine(pc);
    }
}

void WaitReads(Pc& pc, int count) {
    for (int i = 0; i < count; ++i) {
        static_cast<void>(InPort(pc, Opl2StatusPort));
    }
}

} // namespace

void LoadMusicFile(Pc& pc, MusicFile& file) {
    ByteFile bytes;
    if (!OpenByteFile(pc, bytes, file.fileName)) {
        file.loaded = false;
        return;
    }
    file.fileSize = ByteFileSize(bytes);
    if (file.fileSize >= ModuleSizeLimit) {
        // Its size does not fit the 16-bit count: a cut image would be a different module.
        CloseByteFile(pc, bytes);
        file.loaded = false;
        return;
    }
    file.moduleSize = Narrow<std::uint16_t>(file.fileSize);
    // A full heap or a failed read ends the program before the player runs: what is already
    // taken goes back on the way out.
    pc.runtime.exitWork = [&file](Pc& p) { FreeMusicFile(p, file); };
    file.module = AllocateBlock(pc, file.moduleSize);
    file.state = new (AllocateBlock(pc, sizeof(PlayerState))) PlayerState{};
    ReadBlock(pc, bytes, file.module, file.moduleSize);
    file.loaded = true;
    CloseByteFile(pc, bytes);
}

void FreeMusicFile(Pc& pc, MusicFile& file) {
    file.loaded = false;
    FreeBlock(pc, file.module);
    FreeBlock(pc, reinterpret_cast<std::uint8_t*>(file.state));
    file.module = nullptr;
    file.state = nullptr;
    file.moduleSize = 0;
}

void StartMusic(Pc& pc, MusicPlayer& player, std::string_view fileName) {
    MusicFile& file = player.file;
    file.fileName = std::string(fileName.substr(0, FileNameCapacity));
    LoadMusicFile(pc, file);
    std::string fault;
    // An oversized file and one that cannot be opened both leave loaded false; the size tells them
    // apart.
    if (!file.loaded && file.fileSize >= ModuleSizeLimit) {
        fault = "the module is 64 KiB or larger (" + std::to_string(file.fileSize) + " bytes)";
    } else if (!file.loaded) {
        WriteLines(pc,
                   {"SOUND ERROR:", "wrong soundcard (not adlib-compatible) ?!? WiN9x/2000 ?!?!",
                    "please start with 'nosound' parameter next time!", "thanx.."});
        // Not finding the music is a failure, and the exit code says so.
        EndProgram(pc, SoundErrorExitCode);
    } else {
        fault = CheckModule(MusicModule{file.module, file.moduleSize});
    }
    if (!fault.empty()) {
        // An oversized file was never given blocks. Otherwise they go back here, and the exit work
        // is cleared so that ending the program does not free them again.
        if (file.loaded) {
            FreeMusicFile(pc, file);
            pc.runtime.exitWork = nullptr;
        }
        WriteLines(pc, {"SOUND ERROR:", "the music module " + file.fileName + " cannot be played:",
                        fault, "please start with 'nosound' parameter next time!"});
        EndProgram(pc, SoundErrorExitCode);
    }
    PlayerStart(pc, player, MusicModule{file.module, file.moduleSize}, file.state);
    pc.runtime.exitWork = [&player](Pc& p) { StopMusic(p, player); };
}

void StopMusic(Pc& pc, MusicPlayer& player) {
    if (!player.file.loaded) {
        return;
    }
    pc.runtime.exitWork = nullptr;
    PlayerStop(pc, player);
    FreeMusicFile(pc, player.file);
    TraceEvent(pc, "music stop");
}

void ResetChip(Pc& pc, MusicPlayer& player) {
    OutPort(pc, Opl2IndexPort, Opl2Timer1Preset);
    WaitReads(pc, OplIndexWaitReads);
    OutPort(pc, Opl2DataPort, 0x01);
    WaitReads(pc, OplDataWaitReads);
    // A chip leaves the timer 1 flag clear (the timer is not started); an empty bus reads FFh.
    if ((InPort(pc, Opl2StatusPort) & Opl2StatusTimer1) == 0) {
        player.chipPresent = true;
        // 40h-5Fh: the level group with the offsets past its operators.
        for (int reg = Opl2Test; reg <= Opl2LastRegister; ++reg) {
            const bool totalLevel = reg >= Opl2Levels && reg < Opl2AttackDecay;
            WriteOplRegister(pc, Narrow<std::uint8_t>(reg),
                             totalLevel ? Opl2TotalLevelSilent : 0x00);
        }
        // The loop has just set this register to 0, so the wave select bit goes in last; without
        // it the chip ignores the instruments' waveform bytes.
        WriteOplRegister(pc, Opl2Test, Opl2WaveSelectEnable);
    }
}

void PlayerStart(Pc& pc, MusicPlayer& player, MusicModule module, PlayerState* state) {
    player.module = module;
    player.state = state;
    ResetChip(pc, player);
    *state = PlayerState{};
    BuildTrackTable(module, state->trackStart);
    // Six ticks a row at 50 ticks a second make 0.12 seconds a row, or 7.68 for a track of 64
    // rows.
    state->countdown = StartTicksPerRow;
    state->ticksPerRow = StartTicksPerRow;
    player.breakPending = false;

    // The state is complete before this point, as a tick may come as soon as interrupts are on
    // again. They stay off meanwhile so that no tick meets the new vector with the old rate.
    DisableInterrupts(pc);
    player.savedVector = DosGetVector(pc, TimerVector);
    DosSetVector(pc, TimerVector, InterruptVector{TimerInterrupt, &player});
    WriteTimerCounter(pc, PlayerTimerCounter);
    player.playing = true;
    EnableInterrupts(pc);
}

void PlayerStop(Pc& pc, MusicPlayer& player) {
    if (!player.playing) {
        return;
    }
    DisableInterrupts(pc);
    WriteTimerCounter(pc, StandardTimerCounter);
    DosSetVector(pc, TimerVector, player.savedVector);
    player.playing = false;
    EnableInterrupts(pc);
    // The chip is silenced after the handler is gone; before that, a tick could sound new notes
    // behind the reset.
    ResetChip(pc, player);
}

void TimerInterrupt(Pc& pc, void* context) {
    PlayerTick(pc, *static_cast<MusicPlayer*>(context));
    // Comes after the tick: until the controller gets it, it holds back further timer interrupts,
    // so one tick does not run into the next.
    OutPort(pc, InterruptControllerPort, EndOfInterrupt);
}
