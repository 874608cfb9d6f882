/*
 * Each timer tick either counts down within the current row or, when the countdown runs out, reads
 * one row from all nine tracks. Events are decoded into the ev fields of PlayerState, which the
 * channels share, then copied to the channel's own record and acted on; the ticks between rows
 * work from that record. Jumps and breaks are only noted while the channels are read and are
 * carried out after the last one. Pitch effects leave a channel's note alone and move an offset
 * from it or, for the arpeggio, just the pitch written.
 */
#include "music/sequencer.h"

#include "music/opl_voice.h"
#include "platform/narrow.h"
#include "platform/timer.h"

#include <algorithm>

namespace {

// Bundles what the helpers need for one tick. It holds references into the player, so it must not
// outlive the PlayerTick call that builds it.
struct Tick {
    Pc& pc;
    MusicPlayer& player;
    const MusicModule& module;
    PlayerState& state;
};

ChannelState& Chan(const Tick& t, int channel) {
    return t.state.channels[channel];
}

// Pitch effects need a note to bend; a channel that never had one is left alone.
bool HasNote(const ChannelState& ch) {
    return ch.note != 0;
}

int BasePitch(const ChannelState& ch) {
    return NotePitch(ch.note, ch.octave);
}

// The bend adds up in pitchOffset from call to call until a new note clears it. At 6 ticks per row
// it runs once for the row and on the 5 ticks after it, so a parameter of 4 adds 24 steps.
void SlideUpStep(const Tick& t, int channel) {
    ChannelState& ch = Chan(t, channel);
    if (!HasNote(ch)) {
        return;
    }
    const int base = BasePitch(ch);
    ch.pitchOffset = Narrow<std::int16_t>(ch.pitchOffset + ch.param);
    int p = base + ch.pitchOffset;
    // The offset is cut along with the pitch, or a later slide down would first have to undo the
    // excess. Base 2677, offset 30 and parameter 10 give 2717: the pitch becomes 2713 and the
    // offset 36.
    if (p >= PitchMax) {
        p = PitchMax;
        ch.pitchOffset = Narrow<std::int16_t>(PitchMax - base);
    }
    WritePitch(t.pc, channel, p);
}

void SlideDownStep(const Tick& t, int channel) {
    ChannelState& ch = Chan(t, channel);
    if (!HasNote(ch)) {
        return;
    }
    const int base = BasePitch(ch);
    ch.pitchOffset = Narrow<std::int16_t>(ch.pitchOffset - ch.param);
    int p = base + ch.pitchOffset;
    if (p < 0) {
        p = 0;
        ch.pitchOffset = Narrow<std::int16_t>(-base);
    }
    WritePitch(t.pc, channel, p);
}

// Moves toward the target and stops exactly on it: from 1611 to 1721 at speed 50 the steps are
// 1661, 1711, 1721. ch.note stays the old note, so the offset holds the whole distance covered.
void PortamentoStep(const Tick& t, int channel) {
    ChannelState& ch = Chan(t, channel);
    if (!HasNote(ch)) {
        return;
    }
    const int base = BasePitch(ch);
    const int target = ch.portaTarget;
    int cur = base + ch.pitchOffset;
    if (cur < target) {
        cur = std::min(cur + ch.portaSpeed, target);
    } else if (cur > target) {
        cur = std::max(cur - ch.portaSpeed, target);
    }
    ch.pitchOffset = Narrow<std::int16_t>(cur - base);
    WritePitch(t.pc, channel, cur);
}

void ArpeggioStep(const Tick& t, int channel) {
    ChannelState& ch = Chan(t, channel);
    const int v = ch.param & 0x7F;
    if (v == 0 || !HasNote(ch)) {
        return;
    }
    const int phase = ch.arpPhase;
    ch.arpPhase = Narrow<std::uint8_t>((phase + 1) % 3);
    // The parameter's decimal digits are semitones: 47 plays the note itself, then 4 above it,
    // then 7 above it, one per tick.
    int n = ch.note + (phase == 1 ? v / 10 : phase == 2 ? v % 10 : 0);
    int o = ch.octave;
    // The tens part is at most 127 / 10 = 12, so one octave step is enough. Past the top octave
    // the pitch stays on that octave's last note.
    if (n > NoteCount) {
        n -= NoteCount;
        o += 1;
        if (o >= OctaveCount) {
            o = OctaveCount - 1;
            n = NoteCount;
        }
    }
    WritePitch(t.pc, channel, NotePitch(n, o) + ch.pitchOffset);
}

void VolumeUp(const Tick& t, int channel, int by) {
    ChannelState& ch = Chan(t, channel);
    ch.volume = Narrow<std::uint8_t>(std::min(ch.volume + by, int{MaxVolume}));
    UpdateLevels(t.pc, t.module, t.state, channel);
}

void VolumeDown(const Tick& t, int channel, int by) {
    ChannelState& ch = Chan(t, channel);
    // The difference is formed as an int, so 2 - 5 gives -3 and is cut to 0; in a byte it would
    // wrap to 253.
    ch.volume = Narrow<std::uint8_t>(std::max(ch.volume - by, 0));
    UpdateLevels(t.pc, t.module, t.state, channel);
}

// The extended effect's row action (row = true) or tick action. Parameters of 100 and more
// name sub-commands 10-12, which do not exist: they do nothing.
void ExtendedAction(const Tick& t, int channel, std::uint8_t param, bool row) {
    const int command = ExtendedCommandOf(param);
    const int u = ExtendedUnitsOf(param);
    switch (command) {
    case ExtendedTremoloDepth:
        // The depth bits act on the whole chip, not just this channel, and need setting only once,
        // on the row.
        if (row) {
            SetDepthBit(t.pc, t.player.depthShadow, Opl2TremoloDepth, u != 0);
        }
        break;
    case ExtendedVibratoDepth:
        if (row) {
            SetDepthBit(t.pc, t.player.depthShadow, Opl2VibratoDepth, u != 0);
        }
        break;
    case ExtendedVolumeSlideUp:
        VolumeUp(t, channel, u);
        break;
    case ExtendedVolumeSlideDown:
        VolumeDown(t, channel, u);
        break;
    case ExtendedVolumeStepUp:
        if (row) {
            VolumeUp(t, channel, u);
        }
        break;
    case ExtendedVolumeStepDown:
        if (row) {
            VolumeDown(t, channel, u);
        }
        break;
    default:
        break;
    }
}

void SpeedOrTempo(const Tick& t, std::uint8_t param) {
    if (param == 0) {
        WriteTimerCounter(t.pc, StandardTimerCounter);
    } else if (param < FirstTempo) {
        // PlayerTick has already reloaded the countdown with the old speed, so it is set here too
        // and the current row gets the new length.
        t.state.ticksPerRow = param;
        t.state.countdown = param;
    } else {
        // The parameter is in ticks per second: 125 gives a counter of 9545. The quotient fits 16
        // bits only from 19 up, so FirstTempo must not go below that.
        WriteTimerCounter(t.pc, Narrow<std::uint16_t>(PlayerTimerClockHz / param));
    }
}

void TickAction(const Tick& t, int channel) {
    const ChannelState& ch = Chan(t, channel);
    switch (ch.effect) {
    case EffectArpeggio:
        ArpeggioStep(t, channel);
        break;
    case EffectSlideUp:
        SlideUpStep(t, channel);
        break;
    case EffectSlideDown:
        SlideDownStep(t, channel);
        break;
    case EffectTonePortamento:
        PortamentoStep(t, channel);
        break;
    case EffectExtended:
        ExtendedAction(t, channel, ch.param, false);
        break;
    default:
        break;
    }
}

void RowAction(const Tick& t, int channel) {
    PlayerState& s = t.state;
    ChannelState& ch = Chan(t, channel);
    switch (s.evEffect) {
    case EffectArpeggio:
        ch.arpPhase = 0;
        break;
    case EffectSlideUp:
        SlideUpStep(t, channel);
        break;
    case EffectSlideDown:
        SlideDownStep(t, channel);
        break;
    case EffectSetVolume:
        // Volumes above 63 lie outside the curve: they count as 63.
        ch.volume = std::min(s.evParam, MaxVolume);
        UpdateLevels(t.pc, t.module, s, channel);
        break;
    case EffectPositionJump:
        t.player.breakPosition = s.evParam;
        t.player.breakRow = 0;
        t.player.breakPending = true;
        break;
    // The row is masked into the track's range. If several channels ask for a jump or break on one
    // row, the highest channel wins, as each request overwrites both position and row.
    case EffectPatternBreak:
        t.player.breakRow = s.evParam & (TrackRows - 1);
        t.player.breakPosition = Wrap8(s.position + 1);
        t.player.breakPending = true;
        break;
    case EffectSpeedTempo:
        SpeedOrTempo(t, s.evParam);
        break;
    case EffectTonePortamento:
        // The target stays in the channel, so later rows with this effect but no note go on moving
        // toward it on their ticks.
        if (s.evNote != 0) {
            ch.portaTarget = Narrow<std::uint16_t>(NotePitch(s.evNote, s.evOctave));
            PortamentoStep(t, channel);
        }
        break;
    case EffectExtended:
        ExtendedAction(t, channel, s.evParam, true);
        break;
    default:
        break;
    }
}

void ReadChannelRow(const Tick& t, int channel) {
    PlayerState& s = t.state;
    std::uint8_t& skip = s.skip[channel];
    // Counting down leaves bit 7 set, which keeps tick actions off for the whole run.
    if ((skip & SkipRows) != 0) {
        --skip;
        return;
    }
    skip = 0;
    std::uint16_t& at = s.readPos[channel];
    const std::uint8_t b = ModuleByte(t.module, at);
    if (b >= RunByte || std::size_t{at} + EventBytes > t.module.size) {
        // A run of empty rows (the checked image keeps every read inside it; a read that
        // would leave it counts as a run to the end of the track).
        at = Wrap16(at + 1);
        // The row being read is the run's first, hence one less: 83h stores 82h, two more empty
        // rows after this one.
        skip = b > RunByte    ? Narrow<std::uint8_t>(b - 1)
               : b == RunByte ? SkipRun
                              : Narrow<std::uint8_t>(SkipRun | SkipRows);
        return;
    }
    const TrackEvent e = DecodeEvent(b, ModuleWord(t.module, at + 1u));
    at = Wrap16(at + EventBytes);
    s.evParam = e.param;
    s.evEffect = e.effect;
    s.evInstrument = e.instrument;
    s.evOctave = e.octave;
    s.evNote = e.note;

    ChannelState& ch = s.channels[channel];
    if (s.evInstrument != 0) {
        ch.instrument = s.evInstrument;
        ch.volume = MaxVolume;
    }
    // The note is stored before RowAction, so a slide on the same row starts from the new pitch.
    // Without a new note the levels are written here, because an instrument alone has just reset
    // the volume.
    if (s.evNote != 0 && s.evEffect != EffectTonePortamento) {
        ch.note = s.evNote;
        ch.octave = s.evOctave;
        ch.pitchOffset = 0;
    } else {
        UpdateLevels(t.pc, t.module, s, channel);
    }
    ch.effect = s.evEffect;
    ch.param = s.evParam;
    if (s.evParam != 0) {
        ch.portaSpeed = s.evParam;
    }
    RowAction(t, channel);
    // A tone portamento bends the sound already playing, so its note starts nothing.
    if (s.evEffect != EffectTonePortamento && s.evNote != 0) {
        NoteOn(t.pc, t.module, s, channel, s.evInstrument, s.evNote, s.evOctave, s.evEffect,
               s.evParam);
    }
}

// Passes over `rows` rows of a channel's track without playing them.
void FastForward(const Tick& t, int channel, int rows) {
    PlayerState& s = t.state;
    std::uint16_t& at = s.readPos[channel];
    int pending = 0;
    for (int i = 0; i < rows; ++i) {
        if (pending != 0) {
            --pending;
            continue;
        }
        const std::uint8_t b = ModuleByte(t.module, at);
        if (b < RunByte) {
            at = Wrap16(at + EventBytes);
        } else {
            at = Wrap16(at + 1);
            pending = std::max((b & 0x7F) - 1, 0);
        }
    }
    // Bit 7 is set even with nothing pending, so the old row's effects do not run on its remaining
    // ticks. After an event and a run byte 83h, passing 3 rows leaves 81h: one empty row to come.
    s.skip[channel] = Narrow<std::uint8_t>(pending | SkipRun);
}

} // namespace

void LoadPositionTracks(const MusicModule& module, PlayerState& state) {
    const int pattern = OrderEntry(module, state.position);
    for (int j = 0; j < ModuleChannels; ++j) {
        const std::uint16_t track = PatternTrack(module, pattern, j);
        // A track number outside the table gets offset 0, the same value as an absent track.
        state.readPos[j] = track < TrackTableSize ? state.trackStart[track] : 0;
        state.skip[j] = 0;
    }
}

void WriteTimerCounter(Pc& pc, std::uint16_t counter) {
    OutPort(pc, TimerCounterPort, LowByte(counter));
    OutPort(pc, TimerCounterPort, HighByte(counter));
}

void PlayerTick(Pc& pc, MusicPlayer& player) {
    if (!player.chipPresent || player.state == nullptr) {
        return;
    }
    PlayerState& s = *player.state;
    const Tick t{pc, player, player.module, s};

    // A countdown of 1 reads a row on this tick; 0 would wrap to 255 and delay the row by 256
    // ticks.
    if (--s.countdown != 0) {
        for (int j = 0; j < ModuleChannels; ++j) {
            if ((s.skip[j] & SkipRun) == 0) {
                TickAction(t, j);
            }
        }
        return;
    }

    s.countdown = s.ticksPerRow;
    if (s.row == 0) {
        LoadPositionTracks(player.module, s);
    }
    player.breakPending = false;
    for (int j = 0; j < ModuleChannels; ++j) {
        ReadChannelRow(t, j);
    }

    const int length = SongLength(player.module);
    if (player.breakPending) {
        s.position = player.breakPosition;
        s.row = player.breakRow;
        // Tracks are otherwise loaded only when row 0 is read, so a break into the middle of a
        // pattern must load them here and pass over the earlier rows.
        if (s.row != 0) {
            if (s.position < length) {
                LoadPositionTracks(player.module, s);
                for (int j = 0; j < ModuleChannels; ++j) {
                    FastForward(t, j, s.row);
                }
            } else {
                s.skip.fill(SkipRun);
            }
        }
    } else {
        if (++s.row < TrackRows) {
            return;
        }
        s.row = 0;
        ++s.position;
    }
    // Reached by playing past the last position or jumping beyond it: the song starts over, and
    // row 0 makes the next row read load the tracks.
    if (s.position >= length) {
        s.position = 0;
        s.row = 0;
    }
}
