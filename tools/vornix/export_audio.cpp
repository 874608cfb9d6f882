/*
 * Renders a song to samples by running the player offline, and encodes samples as a mono Ogg
 * Vorbis file. The two halves share no state: the first fills a SongPass in memory, and the second
 * takes a sample vector and a rate from its caller. Both report failure by returning false with a
 * reason in error.
 */
#include "vornix/export_audio.h"
#include "vornix/module_render.h"

#include "music/music_player.h"
#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/opl2_port.h"
#include "platform/output_file.h"
#include "platform/pc.h"
#include "platform/timer.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// The player is watched this often for a change of position: about 1.3 ms of music.
constexpr std::size_t WatchSamples = 64;
// Samples handed to the encoder at a time.
constexpr int EncodeBlock = 4096;

} // namespace

bool RenderSongPass(const std::vector<std::uint8_t>& module, SongPass& pass, std::string& error) {
    OfflinePlayer p;
    if (!StartOfflinePlayer(module, p, error)) {
        return false;
    }
    Pc* const pc = p.pc.get();
    const PlayerState* const state = p.state.get();

    const auto limit = Narrow<std::uint64_t>(std::llround(SongPassLimitSeconds * Opl2SampleRateHz));
    const auto fade = Narrow<std::uint64_t>(std::llround(SongFadeSeconds * Opl2SampleRateHz));
    pass = SongPass{};
    // A position is a std::uint8_t, so 256 bits cover every value. The starting one is marked at
    // once, so that a jump back to it ends the pass. With positions 0, 1, 2, 1 the pass ends on
    // the second 1 and loopPosition is 1.
    std::bitset<256> played;
    played.set(state->position);
    std::uint8_t position = state->position;
    std::array<std::int16_t, WatchSamples> block{};
    // Up to the loop point: the first time the player stands on a position played before.
    while (pass.samples.size() < limit) {
        RenderSound(*pc, block.data(), block.size());
        pass.samples.insert(pass.samples.end(), block.begin(), block.end());
        // The position stays the same over many blocks and its bit is already set, so only a
        // change may be tested; otherwise the second block would end the pass.
        if (state->position != position) {
            position = state->position;
            if (played.test(position)) {
                pass.loopPosition = position;
                break;
            }
            played.set(position);
        }
    }
    pass.cut = pass.loopPosition < 0;
    // Taken before the fade is appended, so it marks where the repeat begins, to within one block
    // of WatchSamples.
    pass.passSamples = pass.samples.size();
    // The fade: the song goes on into its repeat, falling linearly to silence.
    for (std::uint64_t done = 0; done < fade; done += block.size()) {
        RenderSound(*pc, block.data(), block.size());
        for (std::size_t i = 0; i < block.size(); ++i) {
            // Gain is 1.0 at the first sample and 0.5 halfway. The last block may run past the
            // fade's length, where this turns negative; the clamp to 0 keeps the signal from
            // coming back inverted.
            const double gain = 1.0 - static_cast<double>(done + i) / static_cast<double>(fade);
            pass.samples.push_back(
                Narrow<std::int16_t>(std::lround(block[i] * std::max(gain, 0.0))));
        }
    }
    PlayerStop(*pc, p.player);
    return true;
}

bool WriteOggVorbis(const std::string& path, const std::vector<std::int16_t>& samples, int rateHz,
                    const std::string& title, std::string& error) {
    OutputFile out;
    if (!OpenOutputFile(out, path)) {
        error = "cannot write " + OutputFailure(out);
        return false;
    }
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, rateHz, VorbisQuality) != 0) {
        vorbis_info_clear(&info);
        error = "the Vorbis encoder refuses " + std::to_string(rateHz) + " Hz";
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "TITLE", title.c_str());
    vorbis_comment_add_tag(&comment, "ENCODER", "vornix export");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // A fixed serial number: the same song gives the same file.
    ogg_stream_init(&stream, 0x564f524e);

    bool written = true;
    ogg_page page;
    auto writePage = [&]() {
        // The old value stands last, so a failed write keeps the result false while later pages
        // are still tried. Encoding then runs on to the common cleanup below.
        written = WriteOutput(out, page.header, Narrow<std::size_t>(page.header_len)) &&
                  WriteOutput(out, page.body, Narrow<std::size_t>(page.body_len)) && written;
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Flushing forces the three headers out even though they do not fill a page, so the audio
    // starts on a fresh page, as Vorbis in Ogg requires.
    while (ogg_stream_flush(&stream, &page) != 0) {
        writePage();
    }

    ogg_packet packet;
    auto drain = [&]() {
        // Each loop empties one stage into the next: blocks, then packets, then pages. Pageout
        // gives a page only once enough data has gathered, so a remainder stays in the stream
        // between calls.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    writePage();
                }
            }
        }
    };
    // 10000 samples go in as 4096, 4096 and 1808.
    for (std::size_t at = 0; at < samples.size(); at += EncodeBlock) {
        const int n = Narrow<int>(std::min<std::size_t>(EncodeBlock, samples.size() - at));
        float** buffer = vorbis_analysis_buffer(&dsp, n);
        for (int i = 0; i < n; ++i) {
            // The encoder takes floats around -1 to 1: -32768 becomes -1.0 and 16384 becomes 0.5.
            buffer[0][i] = static_cast<float>(samples[at + Narrow<std::size_t>(i)]) / 32768.0F;
        }
        vorbis_analysis_wrote(&dsp, n);
        drain();
    }
    vorbis_analysis_wrote(&dsp, 0); // the end of the stream
    drain();
    // Pushes out the last, partly filled page that pageout held back.
    while (ogg_stream_flush(&stream, &page) != 0) {
        writePage();
    }

    // Cleared in the reverse order of setup, since the block refers to the dsp state and that to
    // info.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    if (!written || !FinishOutputFile(out)) {
        error = "cannot write " + OutputFailure(out);
        return false;
    }
    return true;
}
