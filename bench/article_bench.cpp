// The article loader on a store of 16 articles of 499 lines each: the key search reads the
// store from its start every time, so the last article costs the most.
#include "articles/article_store.h"
#include "platform/narrow.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

std::string BenchDir() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "vornix-article-bench";
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / "vx1_data.dat", std::ios::binary);
    for (int a = 1; a <= 16; ++a) {
        out << "vx1d_a" << (a < 10 ? "0" : "") << a << "\r\nTitel " << a << "\r\nCaption\r\n";
        for (int line = 1; line <= 499; ++line) {
            out << (line % 7) << "Zeile " << line << " mit etwas Text, der die Breite f\x81llt\r\n";
        }
        out << "!\r\n";
    }
    return dir.string();
}

void BM_LoadArticle(benchmark::State& state) {
    static const std::string dir = BenchDir();
    auto pc = std::make_unique<Pc>();
    pc->runtime.dataDir = dir;
    auto article = std::make_unique<ArticleBuffer>();
    const int number = Narrow<int>(state.range(0));
    const std::string key =
        std::string("vx1d_a") + (number < 10 ? "0" : "") + std::to_string(number);
    for (auto _ : state) {
        LoadArticle(*pc, *article, key);
        benchmark::DoNotOptimize(article->windowPositions);
    }
    state.SetLabel("article " + std::to_string(number) + " of 16");
}
BENCHMARK(BM_LoadArticle)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

} // namespace
