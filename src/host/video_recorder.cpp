#include "host/video_recorder.h"

#include "host/resampler.h"
#include "host/screen_image.h"
#include "platform/narrow.h"
#include "platform/opl2_registers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One frame of the VGA's clock as a fraction of a second, in lowest terms (1796/125875).
constexpr std::int64_t FrameGcd = std::gcd(TicksPerFrame, DotClockHz);
constexpr AVRational FrameTimeBase{Narrow<int>(TicksPerFrame / FrameGcd),
                                   Narrow<int>(DotClockHz / FrameGcd)};
static_assert(FrameTimeBase.num == 1796 && FrameTimeBase.den == 125875);
static_assert(DefaultVideoWidth == TextImageWidth && DefaultVideoHeight == TextImageHeight);
// A key frame at least this often, so that a player seeks in a long reading without a wait.
constexpr int KeyFrameSeconds = 2;
// Threads the encoders may use; the reading runs on one more.
constexpr unsigned MaxEncoderThreads = 8;
// The sound tracks' bit rates: mono music.
constexpr std::int64_t OpusBitRate = 96'000;
constexpr std::int64_t AacBitRate = 128'000;
// Constant quality: the screens are flat colours that compress well at a high quality.
constexpr std::string_view Vp9Quality = "22";
constexpr std::string_view Vp9Speed = "6";
constexpr std::string_view H264Quality = "18";
// The progress line: how often it is looked at (in frames) and renewed (in real seconds), on
// a terminal and in a log.
constexpr std::uint64_t ProgressCheckFrames = 64;
constexpr double ProgressTerminalSeconds = 0.5;
constexpr double ProgressLogSeconds = 10;
constexpr double BytesPerMegabyte = 1e6;
constexpr std::uint32_t OpaqueBlack = 0xFF000000u; // RGBA bytes 0, 0, 0, 255 read as one word

struct FormatChoice {
    std::string_view extension;
    const char* muxer;
    const char* videoEncoder;
    const char* soundEncoder;
    std::int64_t soundBitRate;
};

// The order has to follow VideoFormat's enumerators: the index found here by extension is cast to
// the enum, and ChoiceFor casts it back.
constexpr FormatChoice Formats[] = {
    {".webm", "webm", "libvpx-vp9", "libopus", OpusBitRate},
    {".mp4", "mp4", "libx264", "aac", AacBitRate},
};

const FormatChoice& ChoiceFor(VideoFormat format) {
    return Formats[static_cast<std::size_t>(format)];
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

struct VideoRecorder {
    VideoSettings settings;
    VideoFormat format = VideoFormat::WebmVp9Opus;
    AVFormatContext* container = nullptr;
    AVCodecContext* videoCodec = nullptr;
    AVCodecContext* soundCodec = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    AVFrame* picture = nullptr;    // the frame to encode, in 4:2:0
    AVFrame* soundFrame = nullptr; // one encoder frame of sound
    AVPacket* packet = nullptr;
    SwsContext* toYuv = nullptr;
    bool headerWritten = false;
    bool failed = false;
    std::string error; // why, the first failure's: what failed and FFmpeg's words
    bool closed = false;

    // The picture: the screen scaled into its 4:3 rectangle, black around it, or filling a
    // picture of the screen's own size with tall pixels.
    int width = 0;
    int height = 0;
    bool fillPicture = false;
    ScreenImage screen;
    ScreenImage lastScreen; // the screen the picture was last made from
    bool pictureMade = false;
    DisplayRect fit;
    ScaleMap columns;
    ScaleMap rows;
    int mappedWidth = 0; // the source size the maps are for
    int mappedHeight = 0;
    std::vector<std::uint32_t> scaledRows; // each source row scaled to fit.width
    std::vector<std::uint32_t> rgba;       // the whole picture, width * height
    // -1 lets frame 0 through the check that frame numbers rise.
    std::int64_t lastFrame = -1;
    std::uint64_t frames = 0;

    // The sound: chip samples waiting for the resampler, 48 kHz samples waiting for a frame.
    Resampler resampler;
    std::vector<std::int16_t> chipSamples;
    std::vector<float> soundQueue;
    std::uint64_t chipSamplesIn = 0;
    std::uint64_t delaySamplesLeft = 0;  // resampler output still to drop (its delay)
    std::uint64_t soundSamplesOut = 0;   // the track's time of the next sample to encode
    std::uint64_t soundStartSamples = 0; // the track's time of its first sample
    std::int64_t soundPtsOffset = 0;     // added to the sound's times (see OpenSoundEncoder)

    Clock::time_point started = Clock::now();
    Clock::time_point lastReport = Clock::now();
    bool reportOnTerminal = false;
    bool reported = false;

    // The free functions accept null, so a recorder whose opening stopped halfway is released here
    // as well. The output file is closed by hand because avformat_free_context does not do it.
    ~VideoRecorder() {
        sws_freeContext(toYuv);
        av_packet_free(&packet);
        av_frame_free(&picture);
        av_frame_free(&soundFrame);
        avcodec_free_context(&videoCodec);
        avcodec_free_context(&soundCodec);
        if (container != nullptr) {
            if (container->pb != nullptr) {
                avio_closep(&container->pb);
            }
            avformat_free_context(container);
        }
    }
};

void VideoRecorderDeleter::operator()(VideoRecorder* recorder) const {
    delete recorder;
}

// The comparison is case-sensitive and wants something before the extension: "a.webm" is taken,
// ".webm" alone and "a.WEBM" are not. `format` stays as it was when nothing matches.
bool VideoFormatForPath(std::string_view path, VideoFormat& format) {
    for (std::size_t i = 0; i < std::size(Formats); ++i) {
        const std::string_view extension = Formats[i].extension;
        if (path.size() > extension.size() &&
            path.substr(path.size() - extension.size()) == extension) {
            format = static_cast<VideoFormat>(i);
            return true;
        }
    }
    return false;
}

// Both numbers must use up their whole part of the text, so "640x480p" and "640x" fail where
// from_chars alone would accept the leading digits. The outputs are written only on success.
bool ParseVideoSize(std::string_view text, int& width, int& height) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) {
        return false;
    }
    int w = 0;
    int h = 0;
    const std::string_view ws = text.substr(0, x);
    const std::string_view hs = text.substr(x + 1);
    const auto rw = std::from_chars(ws.data(), ws.data() + ws.size(), w);
    const auto rh = std::from_chars(hs.data(), hs.data() + hs.size(), h);
    if (ws.empty() || hs.empty() || rw.ec != std::errc() || rw.ptr != ws.data() + ws.size() ||
        rh.ec != std::errc() || rh.ptr != hs.data() + hs.size()) {
        return false;
    }
    const auto fits = [](int side) {
        // Sides must be even because 4:2:0 keeps one colour sample for each 2x2 block of pixels.
        return side >= MinVideoSide && side <= MaxVideoSide && side % 2 == 0;
    };
    if (!fits(w) || !fits(h)) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

namespace {

// The recording cannot go on: the first reason is kept for the message.
void Fail(VideoRecorder& r, const char* what, int code) {
    if (!r.failed) {
        r.error = std::string(what) + " (" + AvError(code) + ")";
    }
    r.failed = true;
}

// Sends the encoder's finished packets to the file.
void WritePackets(VideoRecorder& r, AVCodecContext* codec, AVStream* stream) {
    while (true) {
        const int got = avcodec_receive_packet(codec, r.packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            return;
        }
        if (got < 0) {
            Fail(r, "the encoder failed", got);
            return;
        }
        av_packet_rescale_ts(r.packet, codec->time_base, stream->time_base);
        r.packet->stream_index = stream->index;
        if (const int written = av_interleaved_write_frame(r.container, r.packet); written < 0) {
            Fail(r, "a packet could not be written", written);
        }
    }
}

void Encode(VideoRecorder& r, AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    if (const int sent = avcodec_send_frame(codec, frame); sent < 0) {
        Fail(r, "the encoder took no frame", sent);
        return;
    }
    WritePackets(r, codec, stream);
}

unsigned EncoderThreads() {
    // hardware_concurrency may return 0 when the count is unknown, which becomes 1 thread here; 32
    // becomes 8.
    return std::clamp(std::thread::hardware_concurrency(), 1u, MaxEncoderThreads);
}

bool OpenVideoEncoder(VideoRecorder& r, const FormatChoice& choice, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(choice.videoEncoder);
    if (codec == nullptr) {
        error = std::string("this FFmpeg has no ") + choice.videoEncoder + " encoder";
        return false;
    }
    AVCodecContext* c = r.videoCodec = avcodec_alloc_context3(codec);
    c->width = r.width;
    c->height = r.height;
    c->sample_aspect_ratio = AVRational{1, 1};
    if (r.fillPicture) {
        // The screen fills the picture; its pixels are as tall as the 4:3 shape wants.
        av_reduce(&c->sample_aspect_ratio.num, &c->sample_aspect_ratio.den,
                  std::int64_t{LogicalWidth} * r.height, std::int64_t{LogicalHeight} * r.width,
                  MaxVideoSide);
    }
    c->time_base = FrameTimeBase;
    c->framerate = av_inv_q(FrameTimeBase);
    c->gop_size = Narrow<int>(KeyFrameSeconds * DotClockHz / TicksPerFrame);
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->thread_count = Narrow<int>(EncoderThreads());
    if ((r.container->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    if (r.format == VideoFormat::WebmVp9Opus) {
        // The real-time mode at its middle speed with the screen-content tools: the text
        // and dithering of the pages and the starfield moving over them at a third of the
        // size the default tools take, well above real time (the good-quality mode is
        // smaller still but slower than real time). Constant quality, no bit-rate target.
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", Vp9Speed.data(), 0);
        av_dict_set(&options, "tune-content", "screen", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "tile-columns", "1", 0);
        av_dict_set(&options, "crf", Vp9Quality.data(), 0);
        av_dict_set(&options, "b", "0", 0);
    } else {
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "crf", H264Quality.data(), 0);
    }
    const int opened = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        error = std::string("cannot open the ") + choice.videoEncoder + " encoder (" +
                AvError(opened) + ")";
        return false;
    }
    r.videoStream = avformat_new_stream(r.container, nullptr);
    avcodec_parameters_from_context(r.videoStream->codecpar, c);
    r.videoStream->time_base = c->time_base;
    // The muxers write the pixel shape from the stream's (WebM's display size).
    r.videoStream->sample_aspect_ratio = c->sample_aspect_ratio;
    r.videoStream->avg_frame_rate = c->framerate;
    r.videoStream->r_frame_rate = c->framerate;

    r.picture = av_frame_alloc();
    r.picture->format = c->pix_fmt;
    r.picture->width = c->width;
    r.picture->height = c->height;
    r.picture->color_range = c->color_range;
    r.picture->colorspace = c->colorspace;
    r.picture->color_primaries = c->color_primaries;
    r.picture->color_trc = c->color_trc;
    if (av_frame_get_buffer(r.picture, 0) < 0) {
        error = "out of memory for the picture";
        return false;
    }
    // Full-range RGB to limited-range BT.709, the colour planes averaged over each 2x2.
    r.toYuv = sws_getContext(c->width, c->height, AV_PIX_FMT_RGBA, c->width, c->height, c->pix_fmt,
                             SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (r.toYuv == nullptr) {
        error = "cannot convert the picture to 4:2:0";
        return false;
    }
    sws_setColorspaceDetails(r.toYuv, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    r.rgba.assign(Narrow<std::size_t>(c->width) * Narrow<std::size_t>(c->height), OpaqueBlack);
    return true;
}

bool OpenSoundEncoder(VideoRecorder& r, const FormatChoice& choice, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(choice.soundEncoder);
    if (codec == nullptr) {
        error = std::string("this FFmpeg has no ") + choice.soundEncoder + " encoder";
        return false;
    }
    AVCodecContext* c = r.soundCodec = avcodec_alloc_context3(codec);
    // Mono float: packed and planar are the same bytes for one channel.
    c->sample_fmt = AV_SAMPLE_FMT_NONE;
    for (const AVSampleFormat* f = codec->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE;
         ++f) {
        if (*f == AV_SAMPLE_FMT_FLT || *f == AV_SAMPLE_FMT_FLTP) {
            c->sample_fmt = *f;
            break;
        }
    }
    if (c->sample_fmt == AV_SAMPLE_FMT_NONE) {
        error = std::string("the ") + choice.soundEncoder + " encoder takes no float samples";
        return false;
    }
    c->sample_rate = VideoSoundRateHz;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = choice.soundBitRate;
    c->time_base = AVRational{1, VideoSoundRateHz};
    if ((r.container->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const int opened = avcodec_open2(c, codec, nullptr);
    if (opened < 0) {
        error = std::string("cannot open the ") + choice.soundEncoder + " encoder (" +
                AvError(opened) + ")";
        return false;
    }
    if (r.format == VideoFormat::WebmVp9Opus) {
        // WebM keeps the Opus lead-in (the samples the decoder drops, 6.5 ms) as the track's
        // codec delay and reads every packet back that much earlier. Were the first packet at
        // time 0, the file would start 7 ms before its first picture, half a retrace: a
        // player that counts from the file's start then finds every picture midway between
        // two retraces, and the millisecond times of WebM tip neighbours onto the same one
        // (FFmpeg's "non monotonically increasing dts"). So the first packet is at time 0 as
        // read back, with the pictures: its lead-in is dropped there, and the sound the track
        // plays from 6.5 ms on is the chip's from 6.5 ms on (the chip is silent that early).
        r.soundPtsOffset = c->initial_padding;
        r.soundStartSamples = Narrow<std::uint64_t>(c->initial_padding);
    }
    r.soundStream = avformat_new_stream(r.container, nullptr);
    avcodec_parameters_from_context(r.soundStream->codecpar, c);
    r.soundStream->time_base = c->time_base;

    r.soundFrame = av_frame_alloc();
    r.soundFrame->format = c->sample_fmt;
    r.soundFrame->sample_rate = c->sample_rate;
    av_channel_layout_copy(&r.soundFrame->ch_layout, &c->ch_layout);
    r.soundFrame->nb_samples = c->frame_size;
    if (av_frame_get_buffer(r.soundFrame, 0) < 0) {
        error = "out of memory for the sound";
        return false;
    }

    InitResampler(r.resampler, Opl2MasterClockHz, Opl2ClocksPerSample, VideoSoundRateHz);
    // Output k of the resampler stands for the input half a kernel earlier: dropping that
    // many outputs puts the chip's sample at t on the track at t.
    r.delaySamplesLeft =
        static_cast<std::uint64_t>(ResamplerDelaySeconds(r.resampler) * VideoSoundRateHz + 0.5) +
        r.soundStartSamples;
    r.soundSamplesOut = r.soundStartSamples;
    return true;
}

// Scales the screen into the picture's 4:3 rectangle with the window's sharp scaling.
void MakePicture(VideoRecorder& r) {
    const ScreenImage& s = r.screen;
    const int width = r.width;
    if (s.width != r.mappedWidth || s.height != r.mappedHeight) {
        r.fit = r.fillPicture ? DisplayRect{0, 0, r.width, r.height}
                              : FitDisplayRect(r.width, r.height);
        r.columns = MakeScaleMap(s.width, r.fit.width);
        r.rows = MakeScaleMap(s.height, r.fit.height);
        r.mappedWidth = s.width;
        r.mappedHeight = s.height;
        r.scaledRows.assign(Narrow<std::size_t>(s.height) * Narrow<std::size_t>(r.fit.width), 0);
        std::fill(r.rgba.begin(), r.rgba.end(), OpaqueBlack);
    }
    const auto fitWidth = Narrow<std::size_t>(r.fit.width);
    std::vector<std::uint32_t> source(Narrow<std::size_t>(s.width));
    for (int y = 0; y < s.height; ++y) {
        std::memcpy(source.data(),
                    s.rgba.data() + Narrow<std::size_t>(y) * Narrow<std::size_t>(s.width) * 4,
                    source.size() * 4);
        std::uint32_t* out = r.scaledRows.data() + Narrow<std::size_t>(y) * fitWidth;
        for (std::size_t x = 0; x < fitWidth; ++x) {
            const auto a = source[Narrow<std::size_t>(r.columns.first[x])];
            const auto b = source[Narrow<std::size_t>(r.columns.last[x])];
            out[x] = r.columns.weight[x] == FullWeight ? a : BlendPixels(a, b, r.columns.weight[x]);
        }
    }
    for (int y = 0; y < r.fit.height; ++y) {
        const auto at = Narrow<std::size_t>(y);
        std::uint32_t* out = r.rgba.data() +
                             Narrow<std::size_t>(r.fit.y + y) * Narrow<std::size_t>(width) +
                             Narrow<std::size_t>(r.fit.x);
        const std::uint32_t* a =
            r.scaledRows.data() + Narrow<std::size_t>(r.rows.first[at]) * fitWidth;
        const std::uint32_t* b =
            r.scaledRows.data() + Narrow<std::size_t>(r.rows.last[at]) * fitWidth;
        if (r.rows.weight[at] == FullWeight) {
            std::memcpy(out, a, fitWidth * 4);
        } else {
            BlendRow(out, a, b, r.fit.width, r.rows.weight[at]);
        }
    }
    if (const int made = av_frame_make_writable(r.picture); made < 0) {
        Fail(r, "no picture to draw into", made);
        return;
    }
    const auto* rgbaBytes = reinterpret_cast<const std::uint8_t*>(r.rgba.data());
    const std::uint8_t* const planes[] = {rgbaBytes};
    const int strides[] = {width * 4};
    sws_scale(r.toYuv, planes, strides, 0, r.height, r.picture->data, r.picture->linesize);
}

double SecondsSince(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Gives the write position, which includes bytes still in the I/O buffer, and 0 once the file is
// closed.
std::uint64_t FileBytes(const VideoRecorder& r) {
    if (r.container == nullptr || r.container->pb == nullptr) {
        return 0;
    }
    const std::int64_t at = avio_tell(r.container->pb);
    return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

void ReportProgress(VideoRecorder& r) {
    // Testing the frame count first avoids reading the clock for each frame; 64 frames are about
    // 0.9 s of video.
    if (!r.settings.progress || r.frames % ProgressCheckFrames != 0) {
        return;
    }
    const double since = SecondsSince(r.lastReport);
    if (since < (r.reportOnTerminal ? ProgressTerminalSeconds : ProgressLogSeconds)) {
        return;
    }
    r.lastReport = Clock::now();
    const VideoStats stats = VideoRecorderStats(r);
    // On a terminal the carriage return rewrites the same line, and the two trailing spaces cover
    // the end of a slightly longer one; in a log each report gets its own line.
    std::fprintf(
        stderr, "%svornixsys: recording: frame %llu, %.1f s of video, %.2fx real time, %.1f MB%s",
        r.reportOnTerminal ? "\r" : "", static_cast<unsigned long long>(stats.frames),
        stats.videoSeconds, stats.wallSeconds > 0 ? stats.videoSeconds / stats.wallSeconds : 0.0,
        static_cast<double>(stats.bytes) / BytesPerMegabyte, r.reportOnTerminal ? "  " : "\n");
    std::fflush(stderr);
    r.reported = true;
}

// Resamples what the chip gave and encodes every whole frame of sound there is.
void PumpSound(VideoRecorder& r) {
    // Output is made in blocks of one encoder frame. The input a block needs is asked for each
    // time, since the ratio between the two rates is not whole; chip samples too few for a block
    // wait for the next call.
    const auto frameSize = Narrow<std::size_t>(r.soundCodec->frame_size);
    std::size_t used = 0;
    while (true) {
        const std::size_t need = ResamplerInputFor(r.resampler, frameSize);
        if (r.chipSamples.size() - used < need) {
            break;
        }
        const std::size_t at = r.soundQueue.size();
        r.soundQueue.resize(at + frameSize);
        Resample(r.resampler, r.chipSamples.data() + used, r.soundQueue.data() + at, frameSize);
        used += need;
        // While any delay is left the queue holds nothing worth keeping from before, so the drop
        // comes off its front. With frames of 960 and a delay of 100, the first round leaves 860
        // samples and later ones add 960 each; a delay longer than a frame empties several rounds.
        const auto drop =
            Narrow<std::size_t>(std::min<std::uint64_t>(r.delaySamplesLeft, r.soundQueue.size()));
        r.soundQueue.erase(r.soundQueue.begin(),
                           r.soundQueue.begin() + Narrow<std::ptrdiff_t>(drop));
        r.delaySamplesLeft -= drop;
    }
    // Used input is removed once after the loop, so the remaining samples are moved only once a
    // call.
    r.chipSamples.erase(r.chipSamples.begin(),
                        r.chipSamples.begin() + Narrow<std::ptrdiff_t>(used));
}

// Sends the queue's first `count` samples (at most one frame) as one frame of sound.
void EncodeSound(VideoRecorder& r, std::size_t count) {
    if (const int made = av_frame_make_writable(r.soundFrame); made < 0) {
        Fail(r, "no sound frame to fill", made);
        return;
    }
    r.soundFrame->nb_samples = Narrow<int>(count);
    std::memcpy(r.soundFrame->data[0], r.soundQueue.data(), count * sizeof(float));
    r.soundFrame->pts = Narrow<std::int64_t>(r.soundSamplesOut) + r.soundPtsOffset;
    r.soundSamplesOut += count;
    r.soundQueue.erase(r.soundQueue.begin(), r.soundQueue.begin() + Narrow<std::ptrdiff_t>(count));
    Encode(r, r.soundCodec, r.soundStream, r.soundFrame);
}

// Encoders with a fixed frame size accept a shorter frame only as the last, so a remainder stays
// queued until more sound comes or the recorder closes.
void EncodeWholeSoundFrames(VideoRecorder& r) {
    const auto frameSize = Narrow<std::size_t>(r.soundCodec->frame_size);
    while (r.soundQueue.size() >= frameSize && !r.failed) {
        EncodeSound(r, frameSize);
    }
}

} // namespace

VideoRecorderPtr OpenVideoRecorder(const VideoSettings& settings, std::string& error) {
    VideoRecorderPtr r(new VideoRecorder);
    r->settings = settings;
    r->fillPicture = settings.width == 0 || settings.height == 0;
    r->width = r->fillPicture ? DefaultVideoWidth : settings.width;
    r->height = r->fillPicture ? DefaultVideoHeight : settings.height;
    if (!VideoFormatForPath(settings.path, r->format)) {
        error = "a video file ends in .webm (VP9 and Opus) or .mp4 (H.264 and AAC)";
        return nullptr;
    }
    // The libraries' own notes (the encoders' settings, their statistics) are not the
    // recording's business; their errors still show.
    av_log_set_level(AV_LOG_ERROR);
    const FormatChoice& choice = ChoiceFor(r->format);
    if (avformat_alloc_output_context2(&r->container, nullptr, choice.muxer,
                                       settings.path.c_str()) < 0) {
        error = std::string("this FFmpeg cannot write ") + choice.muxer;
        return nullptr;
    }
    if (!OpenVideoEncoder(*r, choice, error) || !OpenSoundEncoder(*r, choice, error)) {
        return nullptr;
    }
    const int opened = avio_open(&r->container->pb, settings.path.c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) {
        error = AvError(opened);
        return nullptr;
    }
    const int written = avformat_write_header(r->container, nullptr);
    if (written < 0) {
        error = AvError(written);
        return nullptr;
    }
    r->headerWritten = true;
    r->packet = av_packet_alloc();
    r->reportOnTerminal = isatty(fileno(stderr)) != 0;
    r->started = r->lastReport = Clock::now();
    return r;
}

void RecordVideoFrame(VideoRecorder& r, const Pc& pc, std::uint64_t frame) {
    // Timestamps must rise, so a frame number already recorded is dropped: after 10, another 10 or
    // a 9 is ignored. Gaps are allowed; if 12 comes next, picture 10 simply stays up for two
    // frames.
    if (r.closed || r.failed || static_cast<std::int64_t>(frame) <= r.lastFrame) {
        return;
    }
    RenderScreen(pc, CursorLitAt(frame), r.screen);
    // A screen that stands still is the picture already made.
    if (!r.pictureMade || r.screen.width != r.lastScreen.width ||
        r.screen.height != r.lastScreen.height || r.screen.rgba != r.lastScreen.rgba) {
        MakePicture(r);
        std::swap(r.screen, r.lastScreen);
        r.pictureMade = true;
    }
    // An unchanged screen is still encoded under its new time, with the same pixels sent again.
    r.picture->pts = Narrow<std::int64_t>(frame);
    r.lastFrame = r.picture->pts;
    Encode(r, r.videoCodec, r.videoStream, r.picture);
    ++r.frames;
    ReportProgress(r);
}

void RecordVideoSound(VideoRecorder& r, const std::int16_t* samples, std::size_t count) {
    if (r.closed || r.failed) {
        return;
    }
    // The samples are copied, so the caller's buffer is free again when this returns.
    r.chipSamples.insert(r.chipSamples.end(), samples, samples + count);
    r.chipSamplesIn += count;
    PumpSound(r);
    EncodeWholeSoundFrames(r);
}

bool CloseVideoRecorder(VideoRecorder& r, const Pc& pc) {
    if (r.closed) {
        return !r.failed;
    }
    // The screen as it stands at the end, so that the last picture lasts to the end.
    RecordVideoFrame(r, pc, FrameAt(pc.clock));
    // The sound to the chip's last sample: the resampler's tail comes out on silence after
    // it.
    const std::uint64_t soundWanted =
        (r.chipSamplesIn * VideoSoundRateHz * Opl2ClocksPerSample + Opl2MasterClockHz / 2) /
        Opl2MasterClockHz;
    const std::vector<std::int16_t> silence(Narrow<std::size_t>(r.resampler.taps), 0);
    while (!r.failed && r.soundSamplesOut + r.soundQueue.size() < soundWanted) {
        r.chipSamples.insert(r.chipSamples.end(), silence.begin(), silence.end());
        PumpSound(r);
    }
    if (r.soundSamplesOut + r.soundQueue.size() > soundWanted) {
        r.soundQueue.resize(
            Narrow<std::size_t>(soundWanted - std::min(soundWanted, r.soundSamplesOut)));
    }
    EncodeWholeSoundFrames(r);
    if (!r.soundQueue.empty() && !r.failed) {
        // A short last frame where the encoder takes one; else it is filled with silence.
        const auto frameSize = Narrow<std::size_t>(r.soundCodec->frame_size);
        const bool shortFrames =
            (r.soundCodec->codec->capabilities &
             (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
        const std::size_t count = r.soundQueue.size();
        r.soundQueue.resize(frameSize, 0.0f);
        EncodeSound(r, shortFrames ? count : frameSize);
    }
    r.closed = true;
    if (r.headerWritten) {
        Encode(r, r.videoCodec, r.videoStream, nullptr);
        Encode(r, r.soundCodec, r.soundStream, nullptr);
        if (const int written = av_write_trailer(r.container); written < 0) {
            Fail(r, "the file's end could not be written", written);
        }
    }
    if (r.container->pb != nullptr) {
        if (r.container->pb->error < 0) {
            Fail(r, "the file could not be written", r.container->pb->error);
        }
        const std::uint64_t bytes = FileBytes(r);
        const VideoStats stats = VideoRecorderStats(r);
        if (const int closed = avio_closep(&r.container->pb); closed < 0) {
            Fail(r, "the file could not be closed", closed);
        }
        if (r.settings.progress && !r.failed) { // a failed recording is told by its host
            const double perMinute =
                stats.videoSeconds > 0
                    ? static_cast<double>(bytes) / BytesPerMegabyte * 60 / stats.videoSeconds
                    : 0.0;
            std::fprintf(
                stderr,
                "%svornixsys: recorded %s: %llu frames, %.1f s of video in %.1f s "
                "(%.2fx real time), %.1f MB (%.1f MB a minute)\n",
                r.reported && r.reportOnTerminal ? "\n" : "",
                (r.settings.shownName.empty() ? r.settings.path : r.settings.shownName).c_str(),
                static_cast<unsigned long long>(stats.frames), stats.videoSeconds,
                stats.wallSeconds,
                stats.wallSeconds > 0 ? stats.videoSeconds / stats.wallSeconds : 0.0,
                static_cast<double>(bytes) / BytesPerMegabyte, perMinute);
        }
    }
    return !r.failed;
}

std::string VideoRecorderError(const VideoRecorder& r) {
    return r.error;
}

VideoStats VideoRecorderStats(const VideoRecorder& r) {
    VideoStats stats;
    stats.frames = r.frames;
    stats.videoSeconds =
        r.lastFrame < 0 ? 0.0 : static_cast<double>(r.lastFrame + 1) * av_q2d(FrameTimeBase);
    stats.wallSeconds = SecondsSince(r.started);
    stats.bytes = FileBytes(r);
    stats.soundSamples = r.soundSamplesOut - r.soundStartSamples;
    return stats;
}
