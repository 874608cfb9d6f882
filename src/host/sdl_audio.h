// The window host's sound card: an SDL2 audio device whose requests clock the sound timeline.
// Each time the device wants frames, exactly the chip samples those frames need are rendered
// (RenderSound, which also runs the timer interrupt on the way), resampled to the device's
// rate and written in the format the device was granted. So the chip and the music's ticks
// run at the sound card's pace, not the wall clock's, and nothing drifts apart.
//
// The device thread never waits for the program; it only takes the interrupt lock, which the
// program holds for a handful of port accesses at a time.
#pragma once

#include "host/resampler.h"
#include "platform/pc.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One device sample as the device takes it.
struct DeviceSampleFormat {
    int bytes = 2; // 1, 2 or 4
    bool isFloat = false;
    bool isSigned = true;
    bool bigEndian = false;
    int channels = 1;
};

// Writes `frames` mono samples (full scale -1..1; beyond is clipped) as device frames: the
// sound on the first two channels (front left and right), silence on any others.
void WriteDeviceFrames(const float* mono, std::size_t frames, const DeviceSampleFormat& format,
                       std::uint8_t* out);

// The FM card's output stage: its coupling capacitor passes no direct current, so the
// chip's offset (its half- and absolute-sine waves are not centred on zero) does not reach
// the loudspeaker. A one-pole high-pass: y[n] = x[n] - x[n-1] + pole * y[n-1].
constexpr double CardOutputCutoffHz = 5.0;
struct DcBlocker {
    double pole = 0;
    double lastIn = 0;
    double lastOut = 0;
};
void InitDcBlocker(DcBlocker& blocker, double cutoffHz, std::uint32_t rateHz);
void BlockDc(DcBlocker& blocker, float* samples, std::size_t count);

// Chip samples from elsewhere than a PC's sound timeline (a capture played by the toolkit):
// called on the device's thread for the next `count` samples.
using ChipSampleSource = std::function<void(std::int16_t* out, std::size_t count)>;

// The chip's stream on its way to the device (the WAV of the headless host stays the chip's
// own output; only this path has the card's output stage).
struct AudioFeed {
    Pc* pc = nullptr;        // the sound timeline, or
    ChipSampleSource source; // the samples of a source (no speaker then)
    Resampler resampler;
    DcBlocker dcBlocker;
    SpeakerWave speakerWave;
    std::uint32_t rateHz = 0;
    DeviceSampleFormat format;
    std::size_t blockFrames = 0; // frames made at a time
    std::vector<std::int16_t> chipSamples;
    std::vector<float> mono;
};

void InitAudioFeed(AudioFeed& feed, Pc* pc, std::uint32_t rateHz, const DeviceSampleFormat& format,
                   std::size_t blockFrames);
// Fills `bytes` of device stream, rendering the sound timeline as far as that needs.
void FeedAudio(AudioFeed& feed, std::uint8_t* stream, std::size_t bytes);

struct SdlAudio {
    std::uint32_t device = 0; // SDL's device id; 0 when none is open
    AudioFeed feed;
    std::uint32_t rateHz = 0;
    std::uint32_t bufferFrames = 0;
    bool ownsSubsystem = false; // opened SDL's audio subsystem for a source: closed with it
    ~SdlAudio();
};

// Opens the default output device (the audio subsystem too, when needed), paused, for
// `pc`'s sound timeline. False with SDL's reason when there is none.
bool OpenSdlAudio(SdlAudio& audio, Pc& pc, std::string& error);
// The same for a source of chip samples; SDL's audio subsystem, when this opens it, is shut
// down again when the device is closed.
bool OpenSdlAudioFor(SdlAudio& audio, ChipSampleSource source, std::string& error);
// The device starts asking for frames.
void StartSdlAudio(SdlAudio& audio);
// Stops and closes the device; after it no more samples are rendered.
void CloseSdlAudio(SdlAudio& audio);
// What the configuration adds between a chip sample and the loudspeaker: the device's
// buffer and the resampler's delay (the system's own mixing comes on top).
double SdlAudioLatencySeconds(const SdlAudio& audio);
