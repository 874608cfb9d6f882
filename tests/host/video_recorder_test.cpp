// A recorded reading decoded back with FFmpeg's libraries: every retrace is a frame at its own
// time, the frames at chosen retraces are the headless host's screenshots of the same run
// (within the codec's loss), the sound lines up with the run's WAV, and a run stopped by
// Ctrl+C leaves a file that plays to the point it was stopped.
#include "host/headless_host.h"
#include "host/screen_image.h"
#include "host/video_recorder.h"
#include "platform/narrow.h"
#include "platform/wav_file.h"
#include "shell/shell.h"
#include "support/test_host.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A size given: small, so that the runs stay quick; 4:3, so the screen fills it.
constexpr int GivenWidth = 640;
constexpr int GivenHeight = 480;
// Keyframes come at most this far apart.
constexpr double MaxKeyFrameGapSeconds = 2;
constexpr double FrameSeconds = 359200.0 / 25175000.0;
// The screenshots a run takes and compares: the banner on the text screen, the intro
// picture fading in (a new palette each retrace), the picture shown.
const std::vector<std::uint64_t> ShotFrames = {60, 340, 341, 420, 600, 650};
// A decoded frame must come within this of its screenshot. Measured over these shots at
// 640x480 the codecs reach 31-44 dB (most of the loss is the colour planes' half resolution on
// pixel-sharp edges); the screenshot of another moment (the banner against the picture, the
// fade's start against its end) measures 9-17 dB. 25 dB lies between, with room either side.
constexpr double MinPsnrDb = 25;
// Pairs of a retrace and the shot of another moment that it must not pass for.
const std::pair<std::uint64_t, std::uint64_t> OtherTimes[] = {
    {60, 340}, {420, 340}, {600, 420}, {600, 60}};

// The headless host keeping each screenshot as the pixels shown.
struct ShotKeepingHost : HeadlessHost {
    int signalNumber = 0;
    std::uint64_t signalAt = 0; // 0: no signal
    std::map<std::uint64_t, ScreenImage> shotImages;
    void OnRetrace(Pc& pc, std::uint64_t frame) override {
        if (signalAt != 0 && frame == signalAt) {
            std::raise(signalNumber);
        }
        HeadlessHost::OnRetrace(pc, frame);
    }
    void TakeShot(const Pc& pc, const std::string&) override {
        const std::uint64_t frame = FrameAt(pc.clock);
        RenderScreen(pc, CursorLitAt(frame), shotImages[frame]);
    }
};

struct Decoded {
    std::map<std::uint64_t, std::vector<std::uint8_t>> frames; // retrace -> RGB24, kept ones
    std::vector<std::uint64_t> retraces;                       // every frame's retrace
    bool timesExact = true;       // every frame's time within half a millisecond of a retrace
    double videoEndSeconds = 0;   // the last frame's time plus one frame
    std::vector<float> sound;     // 48 kHz from time 0
    double soundStartSeconds = 0; // the first sample's time
    std::string codecs;
    int width = 0;
    int height = 0;
    AVRational sampleAspect{0, 1};
    int decodeErrors = 0;        // packets the decoders refused, frames they failed on
    bool dtsRising = true;       // each stream's packets in strictly rising decode order
    double startSeconds[2]{};    // each stream's start as the file gives it (video, sound)
    double maxKeyGapSeconds = 0; // the longest stretch between two video keyframes
    double lastKeySeconds = -1;
};

void ToRgb(const AVFrame* frame, std::vector<std::uint8_t>& rgb) {
    SwsContext* sws =
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                       frame->width, frame->height, AV_PIX_FMT_RGB24,
                       SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    rgb.resize(Narrow<std::size_t>(frame->width) * Narrow<std::size_t>(frame->height) * 3);
    std::uint8_t* planes[] = {rgb.data()};
    const int strides[] = {frame->width * 3};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(sws);
}

// Decodes the whole file, keeping the pictures of the retraces in `keep`.
void DecodeFile(const std::string& path, const std::set<std::uint64_t>& keep, Decoded& out) {
    AVFormatContext* container = nullptr;
    ASSERT_EQ(avformat_open_input(&container, path.c_str(), nullptr, nullptr), 0) << path;
    ASSERT_GE(avformat_find_stream_info(container, nullptr), 0);
    const int videoIndex = av_find_best_stream(container, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int soundIndex = av_find_best_stream(container, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    ASSERT_GE(videoIndex, 0);
    ASSERT_GE(soundIndex, 0);
    AVCodecContext* codecs[2] = {};
    const int indices[2] = {videoIndex, soundIndex};
    for (int i = 0; i < 2; ++i) {
        const AVCodecParameters* par = container->streams[indices[i]]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        ASSERT_NE(codec, nullptr);
        codecs[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(codecs[i], par);
        // The decoder moves a frame's time past the samples it skips (the encoder's lead-in)
        // only when it knows the stream's time base.
        codecs[i]->pkt_timebase = container->streams[indices[i]]->time_base;
        ASSERT_EQ(avcodec_open2(codecs[i], codec, nullptr), 0);
        out.codecs += std::string(i == 0 ? "" : "+") + codec->name;
    }
    out.width = codecs[0]->width;
    out.height = codecs[0]->height;
    out.sampleAspect =
        av_guess_sample_aspect_ratio(container, container->streams[videoIndex], nullptr);
    for (int i = 0; i < 2; ++i) {
        const AVStream* stream = container->streams[indices[i]];
        out.startSeconds[i] = static_cast<double>(stream->start_time) * av_q2d(stream->time_base);
    }
    EXPECT_EQ(codecs[1]->sample_rate, VideoSoundRateHz);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Times count from the first picture, where a player starts (a container without
    // negative times moves both streams by the sound encoder's lead-in).
    bool firstSound = true;
    bool firstPicture = true;
    double start = 0;
    double soundStart = 0;
    const auto drain = [&](int which) {
        const AVRational tb = container->streams[indices[which]]->time_base;
        while (true) {
            const int got = avcodec_receive_frame(codecs[which], frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                break;
            }
            if (got < 0) {
                ++out.decodeErrors;
                break;
            }
            const std::int64_t pts =
                frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            double t = static_cast<double>(pts) * av_q2d(tb);
            if (which == 0) {
                if (firstPicture) {
                    start = t;
                    firstPicture = false;
                }
                t -= start;
                const auto retrace = static_cast<std::uint64_t>(std::llround(t / FrameSeconds));
                out.timesExact = out.timesExact &&
                                 std::abs(t - static_cast<double>(retrace) * FrameSeconds) < 0.0006;
                out.retraces.push_back(retrace);
                out.videoEndSeconds = t + FrameSeconds;
                if (keep.contains(retrace)) {
                    ToRgb(frame, out.frames[retrace]);
                }
            } else {
                if (firstSound) {
                    soundStart = t;
                    firstSound = false;
                }
                const auto* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
                ASSERT_TRUE(frame->format == AV_SAMPLE_FMT_FLTP ||
                            frame->format == AV_SAMPLE_FMT_FLT);
                out.sound.insert(out.sound.end(), samples, samples + frame->nb_samples);
            }
        }
    };
    std::int64_t lastDts[2] = {AV_NOPTS_VALUE, AV_NOPTS_VALUE};
    while (av_read_frame(container, packet) >= 0) {
        for (int i = 0; i < 2; ++i) {
            if (packet->stream_index != indices[i]) {
                continue;
            }
            const double seconds = static_cast<double>(packet->dts) *
                                   av_q2d(container->streams[indices[i]]->time_base);
            if (lastDts[i] != AV_NOPTS_VALUE &&
                (packet->dts == AV_NOPTS_VALUE || packet->dts <= lastDts[i])) {
                out.dtsRising = false;
            }
            lastDts[i] = packet->dts;
            if (i == 0 && (packet->flags & AV_PKT_FLAG_KEY) != 0) {
                if (out.lastKeySeconds >= 0) {
                    out.maxKeyGapSeconds =
                        std::max(out.maxKeyGapSeconds, seconds - out.lastKeySeconds);
                }
                out.lastKeySeconds = seconds;
            }
            if (avcodec_send_packet(codecs[i], packet) < 0) {
                ++out.decodeErrors;
            }
            drain(i);
        }
        av_packet_unref(packet);
    }
    for (int i = 0; i < 2; ++i) {
        avcodec_send_packet(codecs[i], nullptr);
        drain(i);
        avcodec_free_context(&codecs[i]);
    }
    out.soundStartSeconds = soundStart - start;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&container);
}

// The screenshot at the video's size (both 4:3 or both the screen's own shape): each video
// pixel takes the screen pixel under its centre (the recorder's sharp scaling differs from
// this only on the mixed edge lines).
std::vector<std::uint8_t> ShotAtVideoSize(const ScreenImage& shot, int width, int height) {
    std::vector<std::uint8_t> rgb(Narrow<std::size_t>(width) * Narrow<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        const int sy = (2 * y + 1) * shot.height / (2 * height);
        for (int x = 0; x < width; ++x) {
            const int sx = (2 * x + 1) * shot.width / (2 * width);
            const std::uint8_t* from =
                &shot.rgba[(Narrow<std::size_t>(sy) * Narrow<std::size_t>(shot.width) +
                            Narrow<std::size_t>(sx)) *
                           4];
            std::uint8_t* to = &rgb[(Narrow<std::size_t>(y) * Narrow<std::size_t>(width) +
                                     Narrow<std::size_t>(x)) *
                                    3];
            std::copy(from, from + 3, to);
        }
    }
    return rgb;
}

double PsnrDb(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The sound's loudness in 1 ms steps from time 0: the mean magnitude of each step.
std::vector<double> Envelope(const std::vector<float>& samples, double rateHz,
                             double startSeconds) {
    const double step = rateHz / 1000;
    const auto offset = static_cast<long long>(std::llround(startSeconds * rateHz));
    std::vector<double> env(static_cast<std::size_t>(
        (static_cast<double>(samples.size()) + static_cast<double>(offset)) / step));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const long long at = static_cast<long long>(i) + offset;
        const auto bin = static_cast<std::size_t>(static_cast<double>(at) / step);
        if (at >= 0 && bin < env.size()) {
            env[bin] += std::abs(samples[i]);
        }
    }
    return env;
}

// The shift (in ms, positive: `b` late) at which b's envelope best follows a's.
int BestLagMs(const std::vector<double>& a, const std::vector<double>& b, int maxLagMs) {
    int best = 0;
    double bestScore = -1;
    for (int lag = -maxLagMs; lag <= maxLagMs; ++lag) {
        double score = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const long long j = static_cast<long long>(i) + lag;
            if (j >= 0 && static_cast<std::size_t>(j) < b.size()) {
                score += a[i] * b[static_cast<std::size_t>(j)];
            }
        }
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

struct RecordCase {
    const char* name;
    const char* extension;
    const char* codecs;   // the decoders the file needs
    std::uint64_t stopAt; // a Ctrl+C at this retrace; 0: the run goes to its frame limit
    bool sizeGiven;       // GivenWidth x GivenHeight; else the default size, tall pixels
};

const RecordCase Cases[] = {
    {"Webm", ".webm", "vp9+opus", 0, true},
    {"Mp4", ".mp4", "h264+aac", 0, true},
    {"WebmStoppedByCtrlC", ".webm", "vp9+opus", 610, true},
    {"WebmDefaultSize", ".webm", "vp9+opus", 0, false},
    {"Mp4DefaultSize", ".mp4", "h264+aac", 0, false},
};

void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

struct VideoRecorderTest : testing::TestWithParam<RecordCase> {};

constexpr std::uint64_t RunFrames = 700;

TEST_P(VideoRecorderTest, FramesAreTheScreenshotsAndTheSoundIsTheWav) {
    const RecordCase& c = GetParam();
    const std::string dir = FreshTestDir(std::string("video-") + c.name);
    HostOptions options;
    options.host = HostKind::Headless;
    options.dataDir = std::string(VORNIX_SOURCE_DIR) + "/issue";
    options.seedGiven = true;
    options.seed = 7;
    options.maxFrames = RunFrames;
    options.keys = "wait:1000";
    options.wavPath = dir + "/run.wav";
    options.videoPath = dir + "/run" + c.extension;
    if (c.sizeGiven) {
        options.videoWidth = GivenWidth;
        options.videoHeight = GivenHeight;
    }
    for (const std::uint64_t frame : ShotFrames) {
        options.shots.push_back(ShotRequest{frame, dir + "/shot.png"});
    }
    ShotKeepingHost host;
    int exitCode = 0;
    ASSERT_TRUE(ConfigureHeadlessHost(host, options, exitCode));
    host.signalNumber = SIGINT;
    host.signalAt = c.stopAt;
    const int code = RunSession(host, options, [](Pc& pc) { RunVornixSys(pc); });
    const std::uint64_t lastRetrace = c.stopAt != 0 ? c.stopAt : RunFrames;
    EXPECT_EQ(code, c.stopAt != 0 ? 130 : 3);

    Decoded decoded;
    std::set<std::uint64_t> keep(ShotFrames.begin(), ShotFrames.end());
    DecodeFile(options.videoPath, keep, decoded);
    EXPECT_EQ(decoded.codecs, c.codecs);
    const int width = c.sizeGiven ? GivenWidth : DefaultVideoWidth;
    const int height = c.sizeGiven ? GivenHeight : DefaultVideoHeight;
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, height);
    // Shown at 4:3: square pixels in a 4:3 picture, 5:6 ones in the screen's 16:10 (WebM
    // keeps the shape as a display width in whole pixels, 533 for 533.3).
    if (decoded.sampleAspect.num == 0) {
        decoded.sampleAspect = AVRational{1, 1}; // not given: square
    }
    EXPECT_NEAR(av_q2d(decoded.sampleAspect) * width / height, 4.0 / 3.0, 0.002)
        << decoded.sampleAspect.num << ":" << decoded.sampleAspect.den;
    if (c.sizeGiven) {
        EXPECT_EQ(av_cmp_q(decoded.sampleAspect, AVRational{1, 1}), 0);
    }

    // Every packet decodes, in rising order; both streams start together (a sound track that
    // starts earlier puts a player's timeline off the retraces); keyframes come often.
    EXPECT_EQ(decoded.decodeErrors, 0);
    EXPECT_TRUE(decoded.dtsRising);
    EXPECT_NEAR(decoded.startSeconds[1], decoded.startSeconds[0], 0.0005);
    EXPECT_GT(decoded.lastKeySeconds, MaxKeyFrameGapSeconds);
    EXPECT_LE(decoded.maxKeyGapSeconds, MaxKeyFrameGapSeconds);

    // A frame for every retrace from the start, each at its own time, to the end of the run.
    ASSERT_FALSE(decoded.retraces.empty());
    EXPECT_TRUE(decoded.timesExact);
    for (std::size_t i = 0; i < decoded.retraces.size(); ++i) {
        ASSERT_EQ(decoded.retraces[i], i) << "frame " << i;
    }
    EXPECT_GE(decoded.retraces.back(), lastRetrace - 1);
    EXPECT_LE(decoded.retraces.back(), lastRetrace + 1);

    // The frames at the shots' retraces are the screenshots.
    std::map<std::uint64_t, std::vector<std::uint8_t>> shots;
    for (const auto& [frame, image] : host.shotImages) {
        shots[frame] = ShotAtVideoSize(image, width, height);
    }
    for (const std::uint64_t frame : ShotFrames) {
        if (frame >= lastRetrace) {
            continue;
        }
        ASSERT_TRUE(shots.contains(frame)) << frame;
        ASSERT_TRUE(decoded.frames.contains(frame)) << frame;
        const double psnr = PsnrDb(decoded.frames[frame], shots[frame]);
        EXPECT_GE(psnr, MinPsnrDb) << "retrace " << frame;
        std::printf("[ measured ] %s retrace %llu: %.1f dB\n", c.name,
                    static_cast<unsigned long long>(frame), psnr);
    }
    // The threshold tells a moment from another.
    for (const auto& [frame, other] : OtherTimes) {
        if (frame < lastRetrace) {
            EXPECT_LT(PsnrDb(decoded.frames[frame], shots[other]), MinPsnrDb)
                << "retrace " << frame << " against the shot of " << other;
        }
    }

    // The sound: as long as the pictures, and its envelope where the WAV's is.
    WavData wav;
    std::string error;
    ASSERT_TRUE(ParseWav(ReadFileBytes(options.wavPath), wav, error)) << error;
    std::vector<float> chip(wav.samples.size());
    std::transform(wav.samples.begin(), wav.samples.end(), chip.begin(),
                   [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
    const double wavSeconds = static_cast<double>(wav.samples.size()) / wav.rateHz;
    const double soundSeconds =
        decoded.soundStartSeconds + static_cast<double>(decoded.sound.size()) / VideoSoundRateHz;
    EXPECT_NEAR(soundSeconds, wavSeconds, FrameSeconds);
    EXPECT_NEAR(decoded.videoEndSeconds, wavSeconds, 2 * FrameSeconds);
    const std::vector<double> wavEnvelope = Envelope(chip, wav.rateHz, 0);
    const std::vector<double> videoEnvelope =
        Envelope(decoded.sound, VideoSoundRateHz, decoded.soundStartSeconds);
    const int lagMs = BestLagMs(wavEnvelope, videoEnvelope, 100);
    std::printf("[ measured ] %s sound lag %d ms\n", c.name, lagMs);
    EXPECT_LE(std::abs(lagMs), static_cast<int>(FrameSeconds * 1000));
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoRecorderTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<RecordCase>& param) {
                             return std::string(param.param.name);
                         });

struct OptionCase {
    const char* arg;
    bool accepted;
    int width;
    int height;
};

// What --video and --video-size take: the two containers; even sizes in bounds (the 4:2:0
// planes need even sides, the encoders refuse or crash on others).
const OptionCase OptionCases[] = {
    {"--video=a.webm", true, 0, 0},
    {"--video=a.mp4", true, 0, 0},
    {"--video=a.avi", false, 0, 0},
    {"--video=webm", false, 0, 0},
    {"--video-size=1920x1080", true, 1920, 1080},
    {"--video-size=640x480", true, 640, 480},
    {"--video-size=641x480", false, 0, 0},
    {"--video-size=32x24", false, 0, 0},
    {"--video-size=9000x6750", false, 0, 0},
    {"--video-size=640", false, 0, 0},
    {"--video-size=640x", false, 0, 0},
    {"--video-size=x480", false, 0, 0},
    {"--video-size=-640x480", false, 0, 0},
};

TEST(VideoOptions, TakeTheContainersAndEvenSizes) {
    for (const OptionCase& c : OptionCases) {
        const HostOptions o = ParseHostOptions({"--headless", c.arg});
        EXPECT_EQ(o.error.empty(), c.accepted) << c.arg << ": " << o.error;
        if (c.accepted && c.width != 0) {
            EXPECT_EQ(o.videoWidth, c.width) << c.arg;
            EXPECT_EQ(o.videoHeight, c.height) << c.arg;
        }
    }
}

TEST(VideoOptions, AFileThatCannotBeWrittenIsRefusedBeforeTheRun) {
    HostOptions options;
    options.host = HostKind::Headless;
    options.dataDir = std::string(VORNIX_SOURCE_DIR) + "/issue";
    options.videoPath = FreshTestDir("video-unwritable") + "/no/such/dir/run.webm";
    EXPECT_EQ(RunHost(options), ExitOutputNotWritten);
}

} // namespace
