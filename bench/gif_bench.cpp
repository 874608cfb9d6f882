// The picture loader against giflib on the same 320x200 8-bit file. The loader runs on a Pc
// whose clock is virtual, so the fade-in's retrace waits cost no time; LoadPicture is the
// decode alone, ShowPicture adds the fade-in's 192 x 256 palette writes.
#include "pictures/gif_loader.h"
#include "pictures/gif_test_support.h"
#include "platform/narrow.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace {

// One encoded test picture on disk; bytes is the size of the GIF file, not of the 64000 pixels it
// decodes to.
struct BenchPicture {
    std::string dir;
    std::string name;
    std::size_t bytes = 0;
};

// Encodes and writes the picture on the first request for a pattern and answers later requests
// from the map, so both decoders read the same file. The returned reference stays valid because a
// std::map does not move its elements on insertion.
const BenchPicture& PictureFile(PixelPattern pattern) {
    static std::map<PixelPattern, BenchPicture> files;
    auto found = files.find(pattern);
    if (found != files.end()) {
        return found->second;
    }
    GifPicture picture;
    picture.bitsPerPixel = 8;
    picture.pixels = MakePixels(pattern, 320, 200, 8, 42);
    picture.palette = MakePalette(8, 7);
    const std::string encoded = EncodeGif(picture);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vornix_gif_bench";
    std::filesystem::create_directories(dir);
    // The pattern's number keeps the files apart: value 1 gives pic1.gif.
    const std::string name = "pic" + std::to_string(static_cast<int>(pattern)) + ".gif";
    // The temporary stream closes at the end of this statement, so the file is flushed before a
    // benchmark opens it.
    std::ofstream(dir / name, std::ios::binary)
        .write(encoded.data(), Narrow<std::streamsize>(encoded.size()));
    return files[pattern] = BenchPicture{dir.string(), name, encoded.size()};
}

// Run is a template argument, so one body times both LoadPicture and ShowPicture. The Pc and the
// loader are built once, outside the timed loop, and reused by each iteration.
template <void (*Run)(Pc&, GifLoader&, std::string_view)> void BM_Loader(benchmark::State& state) {
    const BenchPicture& file = PictureFile(static_cast<PixelPattern>(state.range(0)));
    auto pc = std::make_unique<Pc>();
    auto loader = std::make_unique<GifLoader>();
    pc->runtime.dataDir = file.dir;
    for (auto _ : state) {
        Run(*pc, *loader, file.name);
        benchmark::DoNotOptimize(pc->vga.frameBuffer.data());
    }
    // Throughput counts compressed file bytes, as in BM_GiflibSlurp, which keeps the two rates
    // comparable.
    state.SetBytesProcessed(Narrow<std::int64_t>(state.iterations() * file.bytes));
    state.counters["fileBytes"] = static_cast<double>(file.bytes);
}

void BM_GiflibSlurp(benchmark::State& state) {
    const BenchPicture& file = PictureFile(static_cast<PixelPattern>(state.range(0)));
    const std::string path = file.dir + "/" + file.name;
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        // The null test comes first, so DGifSlurp never receives a failed open.
        if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("giflib failed");
            break;
        }
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &error);
    }
    state.SetBytesProcessed(Narrow<std::int64_t>(state.iterations() * file.bytes));
}

// Arguments: the pixel pattern (0 noise, 1 bands, 2 runs).
BENCHMARK(BM_Loader<LoadPicture>)->Name("LoadPicture")->DenseRange(0, 2);
// DenseRange includes both ends, giving runs for 0, 1 and 2.
BENCHMARK(BM_GiflibSlurp)->Name("GiflibSlurp")->DenseRange(0, 2);
BENCHMARK(BM_Loader<ShowPicture>)->Name("ShowPictureWithFadeIn")->DenseRange(0, 2);

} // namespace
