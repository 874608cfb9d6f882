#include "host/sdl_audio.h"

#include "platform/narrow.h"
#include "platform/timer.h"

#include <SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Asked for; SDL may grant another rate, format, channel count or buffer size, and the feed
// follows whatever it grants. 8192 frames at 48 kHz are 171 ms: a music player's buffer, not
// the smallest the device takes. Each request wakes the device thread and the sound server
// (a PulseAudio stream asks about four times a buffer): at 10 ms a buffer the wake-ups cost
// more than the chip's samples; at 171 ms the device thread wakes about 15 times a second. The
// music is heard that much after the screen it was written with; nothing on the screen follows
// the music, so nothing shows the delay.
constexpr int WantedRateHz = 48000;
constexpr int WantedChannels = 2;
constexpr Uint16 WantedBufferFrames = 8192;

// SDL's sample formats, as the feed writes them.
DeviceSampleFormat FormatFromSdl(SDL_AudioFormat format, int channels) {
    DeviceSampleFormat f;
    f.bytes = SDL_AUDIO_BITSIZE(format) / 8;
    f.isFloat = SDL_AUDIO_ISFLOAT(format);
    f.isSigned = SDL_AUDIO_ISSIGNED(format);
    f.bigEndian = SDL_AUDIO_ISBIGENDIAN(format);
    f.channels = channels;
    return f;
}

// One sample as the bytes of the device's format; `full` is 2^(bits - 1) of an integer format.
void StoreSample(float x, const DeviceSampleFormat& f, double full, std::uint8_t* out) {
    std::uint32_t word = 0;
    if (f.isFloat) {
        const float clipped = std::clamp(x, -1.0f, 1.0f);
        std::memcpy(&word, &clipped, sizeof word);
    } else {
        const double value =
            std::clamp(std::nearbyint(static_cast<double>(x) * full), -full, full - 1);
        // Unsigned formats put silence at the middle of the range.
        word = static_cast<std::uint32_t>(
            static_cast<std::int64_t>(f.isSigned ? value : value + full));
    }
    for (int b = 0; b < f.bytes; ++b) {
        const int shift = f.bigEndian ? (f.bytes - 1 - b) * 8 : b * 8;
        out[b] = Wrap8(word >> shift);
    }
}

// ALSA's library reports a missing card on standard error itself, several lines before SDL
// says that the device cannot be opened; while the device is opened its reports are
// dropped, so that a machine without sound gets the host's one line. Only when SDL has loaded
// the library already.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SetAlsaErrorHandler(AlsaErrorHandler handler) {
    void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) {
        return;
    }
    if (void* symbol = dlsym(library, "snd_lib_error_set_handler")) {
        int (*setHandler)(AlsaErrorHandler) = nullptr;
        std::memcpy(&setHandler, &symbol, sizeof setHandler);
        setHandler(handler);
    }
    dlclose(library);
}

// Signed 16-bit stereo in the machine's byte order, the format nearly every device grants:
// the values StoreSample gives, one frame at a time and in float (x * 2^15 is exact in float
// as in double). Adding and taking away 1.5 * 2^23 rounds a float of magnitude below 2^22 to
// a whole number, ties to even, as nearbyint does in the default rounding mode; the input is
// first held to twice full scale, which changes nothing that the clipping after it keeps.
void WriteNativeS16Stereo(const float* mono, std::size_t frames, std::uint8_t* out) {
    constexpr float Full = 32768.0f;
    constexpr float RoundingBias = 12582912.0f; // 1.5 * 2^23
    for (std::size_t i = 0; i < frames; ++i) {
        const float held = std::clamp(mono[i] * Full, -2 * Full, 2 * Full);
        const float rounded = std::clamp((held + RoundingBias) - RoundingBias, -Full, Full - 1);
        const auto value = static_cast<std::int16_t>(rounded);
        std::memcpy(out, &value, sizeof value);
        std::memcpy(out + sizeof value, &value, sizeof value);
        out += 2 * sizeof value;
    }
}

void AudioCallback(void* userdata, Uint8* stream, int len) {
    FeedAudio(*static_cast<AudioFeed*>(userdata), stream, Narrow<std::size_t>(len));
}

} // namespace

void WriteDeviceFrames(const float* mono, std::size_t frames, const DeviceSampleFormat& format,
                       std::uint8_t* out) {
    const bool nativeOrder = format.bigEndian == (std::endian::native == std::endian::big);
    if (format.bytes == 2 && !format.isFloat && format.isSigned && format.channels == 2 &&
        nativeOrder) {
        WriteNativeS16Stereo(mono, frames, out);
        return;
    }
    const auto sampleBytes = Narrow<std::size_t>(format.bytes);
    const int heard = std::min(format.channels, 2);
    const double full = std::ldexp(1.0, format.bytes * 8 - 1);
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < format.channels; ++c) {
            StoreSample(c < heard ? mono[i] : 0.0f, format, full, out);
            out += sampleBytes;
        }
    }
}

void InitDcBlocker(DcBlocker& blocker, double cutoffHz, std::uint32_t rateHz) {
    blocker = DcBlocker{};
    // The pole of an RC high-pass sampled at the rate: exp(-2 pi fc / fs).
    constexpr double TwoPi = 6.283185307179586;
    blocker.pole = std::exp(-TwoPi * cutoffHz / rateHz);
}

void BlockDc(DcBlocker& blocker, float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const double in = samples[i];
        const double out = in - blocker.lastIn + blocker.pole * blocker.lastOut;
        blocker.lastIn = in;
        blocker.lastOut = out;
        samples[i] = static_cast<float>(out);
    }
}

void InitAudioFeed(AudioFeed& feed, Pc* pc, std::uint32_t rateHz, const DeviceSampleFormat& format,
                   std::size_t blockFrames) {
    feed.pc = pc;
    feed.format = format;
    feed.blockFrames = blockFrames;
    InitResampler(feed.resampler, Opl2MasterClockHz, Opl2ClocksPerSample, rateHz);
    InitDcBlocker(feed.dcBlocker, CardOutputCutoffHz, rateHz);
    feed.speakerWave = SpeakerWave{};
    feed.rateHz = rateHz;
    // The most input a block can need: whatever is due before its first frame (at most
    // ceil(step / den)), one more for the fraction carried, and the block's share.
    const Resampler& r = feed.resampler;
    const std::size_t mostInput = Narrow<std::size_t>((blockFrames * r.step + r.step) / r.den) + 3;
    feed.chipSamples.assign(mostInput, 0);
    feed.mono.assign(blockFrames, 0.0f);
}

void FeedAudio(AudioFeed& feed, std::uint8_t* stream, std::size_t bytes) {
    const auto frameBytes = Narrow<std::size_t>(feed.format.bytes * feed.format.channels);
    std::size_t frames = bytes / frameBytes;
    while (frames > 0) {
        const std::size_t n = std::min(frames, feed.blockFrames);
        const std::size_t input = ResamplerInputFor(feed.resampler, n);
        if (feed.pc == nullptr) {
            feed.source(feed.chipSamples.data(), input);
        } else {
            RenderSound(*feed.pc, feed.chipSamples.data(), input);
        }
        Resample(feed.resampler, feed.chipSamples.data(), feed.mono.data(), n);
        BlockDc(feed.dcBlocker, feed.mono.data(), n);
        if (feed.pc != nullptr) {
            // The speaker as the program has set it now (it is not behind the card's output).
            PcSpeaker speaker;
            {
                std::lock_guard<std::recursive_mutex> interruptsOff(feed.pc->interruptLock);
                speaker = feed.pc->speaker;
            }
            AddSpeakerSound(speaker, feed.speakerWave, feed.mono.data(), n, feed.rateHz);
        }
        WriteDeviceFrames(feed.mono.data(), n, feed.format, stream);
        stream += n * frameBytes;
        frames -= n;
    }
    // A part frame (no device asks for one) stays silent.
    std::memset(stream, 0, bytes % frameBytes);
}

namespace {

bool OpenDevice(SdlAudio& audio, Pc* pc, std::string& error) {
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = WantedRateHz;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = WantedChannels;
    wanted.samples = WantedBufferFrames;
    wanted.callback = AudioCallback;
    wanted.userdata = &audio.feed;
    SDL_AudioSpec granted{};
    const char* driver = SDL_GetCurrentAudioDriver();
    const bool alsa = driver != nullptr && std::strcmp(driver, "alsa") == 0;
    if (alsa) {
        SetAlsaErrorHandler(IgnoreAlsaError);
    }
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (alsa) {
        SetAlsaErrorHandler(nullptr); // the library's own again
    }
    if (device == 0) {
        error = SDL_GetError();
        return false;
    }
    const DeviceSampleFormat format = FormatFromSdl(granted.format, granted.channels);
    const std::size_t frameBytes = Narrow<std::size_t>(format.bytes * format.channels);
    const std::size_t bufferFrames =
        granted.size != 0 ? granted.size / frameBytes : std::size_t{granted.samples};
    // The device is paused until started: the callback does not run before the feed is ready.
    InitAudioFeed(audio.feed, pc, Narrow<std::uint32_t>(granted.freq), format,
                  std::max<std::size_t>(bufferFrames, 1));
    audio.device = device;
    audio.rateHz = Narrow<std::uint32_t>(granted.freq);
    audio.bufferFrames = Narrow<std::uint32_t>(bufferFrames);
    return true;
}

} // namespace

bool OpenSdlAudio(SdlAudio& audio, Pc& pc, std::string& error) {
    return OpenDevice(audio, &pc, error);
}

bool OpenSdlAudioFor(SdlAudio& audio, ChipSampleSource source, std::string& error) {
    audio.feed.source = std::move(source);
    audio.ownsSubsystem = SDL_WasInit(SDL_INIT_AUDIO) == 0;
    if (OpenDevice(audio, nullptr, error)) {
        return true;
    }
    if (audio.ownsSubsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio.ownsSubsystem = false;
    }
    return false;
}

void StartSdlAudio(SdlAudio& audio) {
    if (audio.device != 0) {
        SDL_PauseAudioDevice(audio.device, 0);
    }
}

void CloseSdlAudio(SdlAudio& audio) {
    if (audio.device != 0) {
        // Returns once the callback has finished for good.
        SDL_CloseAudioDevice(audio.device);
        audio.device = 0;
    }
    if (audio.ownsSubsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio.ownsSubsystem = false;
    }
}

SdlAudio::~SdlAudio() {
    CloseSdlAudio(*this);
}

double SdlAudioLatencySeconds(const SdlAudio& audio) {
    if (audio.rateHz == 0) {
        return 0;
    }
    return static_cast<double>(audio.bufferFrames) / audio.rateHz +
           ResamplerDelaySeconds(audio.feed.resampler);
}
