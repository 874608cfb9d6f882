// A recorded reading: each retrace's screen and the chip's sound, encoded into a video file
// through FFmpeg's libraries (native build only). The container follows the file's
// extension: .webm holds VP9 and Opus, .mp4 holds H.264 and AAC.
//
// Frames are timed in retraces: the stream's time base is one frame of the VGA's clock
// (359,200 / 25,175,000 s, exactly 1796/125875 s), and frame N is the screen as shown when
// the N-th retrace begins, so every retrace the program drew is in the file at its own time.
// The sound is the chip's samples resampled to 48 kHz with the resampler's delay taken out,
// so sample k of the sound track is the chip's output at k / 48000 s of the same clock.
#pragma once

#include "platform/pc.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The picture size a recording gets unless told otherwise: the text screen's, each graphics
// pixel 2x2, the pixels marked 5:6 (as tall as the 4:3 shape wants) for the player to scale.
// A size given takes the screen at 4:3 with sharp scaling and square pixels, black around it.
constexpr int DefaultVideoWidth = 640;
constexpr int DefaultVideoHeight = 400;
// The bounds of a chosen size; both sides even (the 4:2:0 colour planes are half size).
constexpr int MinVideoSide = 64;
constexpr int MaxVideoSide = 7680;
// The sound track's rate, the one Opus and AAC players all take.
constexpr int VideoSoundRateHz = 48000;

enum class VideoFormat : std::uint8_t { WebmVp9Opus, Mp4H264Aac };

struct VideoSettings {
    std::string path;
    std::string
        shownName; // the name the summary gives (a temporary file's final name); empty: path
    int width = 0; // 0 by 0: the default size with tall pixels
    int height = 0;
    bool progress = true; // a progress line on standard error while recording
};

// The format a file name asks for; false when its extension is neither .webm nor .mp4.
bool VideoFormatForPath(std::string_view path, VideoFormat& format);
// Reads "WxH" (both even, within the bounds); false when it is not such a size.
bool ParseVideoSize(std::string_view text, int& width, int& height);

// The recorder's encoders and file; its parts are FFmpeg's and stay in video_recorder.cpp.
struct VideoRecorder;
struct VideoRecorderDeleter {
    void operator()(VideoRecorder* recorder) const;
};
using VideoRecorderPtr = std::unique_ptr<VideoRecorder, VideoRecorderDeleter>;

// Opens the file and its two encoders; on failure returns nullptr with a one-line reason.
VideoRecorderPtr OpenVideoRecorder(const VideoSettings& settings, std::string& error);
// The screen as shown at the start of retrace `frame` (frames must come in rising order; a
// frame not later than the last one is ignored).
void RecordVideoFrame(VideoRecorder& recorder, const Pc& pc, std::uint64_t frame);
// The next `count` samples of the chip's sound timeline.
void RecordVideoSound(VideoRecorder& recorder, const std::int16_t* samples, std::size_t count);
// Ends the recording when the run ends at `clock`: the last screen held to that time, the
// sound to its last sample, the encoders drained and the file's index written, so that a
// run stopped at any point leaves a playable file. False when anything could not be written.
bool CloseVideoRecorder(VideoRecorder& recorder, const Pc& pc);

// What a recording took, for the report at its end.
struct VideoStats {
    std::uint64_t frames = 0;       // frames encoded
    double videoSeconds = 0;        // the recording's length
    double wallSeconds = 0;         // the real time it took so far
    std::uint64_t bytes = 0;        // the file's size so far
    std::uint64_t soundSamples = 0; // 48 kHz samples encoded
};
// Why the recording failed, when it did: what failed and FFmpeg's words for it.
std::string VideoRecorderError(const VideoRecorder& recorder);
VideoStats VideoRecorderStats(const VideoRecorder& recorder);
