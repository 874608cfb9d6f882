// vornix icons and vornix service-worker: the browser reader's app icons read back as PNGs,
// the worker's file list and version read back from the sw.js written.
#include "vornix/web_app.h"

#include "platform/narrow.h"
#include "platform/pc.h"
#include "shell/shell.h"
#include "support/gif_fixture.h"
#include "support/test_host.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <filesystem>
#include <regex>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::array<std::uint8_t, 3> At(int x, int y) const {
        const std::size_t at = (Narrow<std::size_t>(y) * width + x) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
};

bool ReadRgbPng(const std::string& path, RgbPicture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    picture.width = Narrow<int>(image.width);
    picture.height = Narrow<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

// Runs `vornix ARGUMENTS`; its exit code, with stderr and stdout kept.
int RunTool(const std::string& dir, const std::string& arguments, std::string& output) {
    const std::string outputFile = dir + "/tool-output.txt";
    const std::string command =
        std::string(VORNIX_TOOL_PATH) + " " + arguments + " > '" + outputFile + "' 2>&1";
    const int status = std::system(command.c_str());
    output = ReadFileBytes(outputFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 8-bit fixture components as the DAC shows them: 6 bits kept, widened again.
std::uint8_t Shown(std::uint8_t component) {
    return Dac6To8(Narrow<std::uint8_t>(component >> 2));
}

// An intro picture of four plain quadrants, colours 1-4 (entry 0 black).
GifFixture QuadrantPicture() {
    GifFixture f;
    f.palette.assign(768, 0);
    const std::uint8_t colours[4][3] = {{252, 0, 0}, {0, 252, 0}, {0, 0, 252}, {200, 100, 40}};
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 3; ++c) {
            f.palette[Narrow<std::size_t>(i + 1) * 3 + Narrow<std::size_t>(c)] = colours[i][c];
        }
    }
    f.pixels.resize(320 * 200);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            f.pixels[Narrow<std::size_t>(y) * 320 + x] =
                Narrow<std::uint8_t>(1 + (x >= 160 ? 1 : 0) + (y >= 100 ? 2 : 0));
        }
    }
    return f;
}

} // namespace

// Each icon is square, the whole picture at 4:3 centred between black bars, each quadrant's
// middle in the quadrant's colour as the DAC shows it; the manifest names the app icons.
TEST(WebApp, IconsShowTheIntroPictureAt4To3) {
    const std::string issue = FreshTestDir("web-app-quadrants");
    const GifFixture picture = QuadrantPicture();
    WriteFileBytes(issue + "/" + IntroPictureFile, EncodeGif87a(picture));
    const std::string out = issue + "/site";
    std::string output;
    ASSERT_EQ(RunTool(issue, "icons " + issue + " " + out, output), 0) << output;

    const std::pair<std::string, int> icons[] = {
        {AppIconFile(192), 192}, {AppIconFile(512), 512}, {FaviconFile, FaviconSize}};
    for (const auto& [name, size] : icons) {
        RgbPicture icon;
        ASSERT_TRUE(ReadRgbPng(out + "/" + name, icon)) << name;
        EXPECT_EQ(icon.width, size) << name;
        EXPECT_EQ(icon.height, size) << name;
        const int shown = size * 3 / 4;
        const int top = (size - shown) / 2;
        const std::array<std::uint8_t, 3> black{0, 0, 0};
        EXPECT_EQ(icon.At(size / 2, top - 1), black) << name << ": the bar above";
        EXPECT_EQ(icon.At(size / 2, top + shown), black) << name << ": the bar below";
        for (int q = 0; q < 4; ++q) {
            const int x = (q % 2 == 0 ? size / 4 : size * 3 / 4);
            const int y = top + (q < 2 ? shown / 4 : shown * 3 / 4);
            const std::uint8_t* c = &picture.palette[Narrow<std::size_t>(q + 1) * 3];
            const std::array<std::uint8_t, 3> expected{Shown(c[0]), Shown(c[1]), Shown(c[2])};
            EXPECT_EQ(icon.At(x, y), expected) << name << ": quadrant " << q;
        }
    }
    const std::string manifest = ReadFileBytes(out + "/" + WebManifestFile);
    EXPECT_EQ(manifest, WebManifest());
    EXPECT_NE(manifest.find("\"name\": \"VORNIX Sys #1\""), std::string::npos) << manifest;
    for (const int size : AppIconSizes) {
        const std::string side = std::to_string(size);
        EXPECT_NE(manifest.find("{\"src\": \"" + AppIconFile(size) + "\", \"sizes\": \"" + side +
                                "x" + side + "\""),
                  std::string::npos)
            << manifest;
    }
}

// Area averaging keeps the picture's mean colour: the bundled intro's icon, bars left out,
// has the mean of the 320x200 screen as the DAC shows it.
TEST(WebApp, IconKeepsTheBundledPicturesMeanColour) {
    const fs::path issue = fs::path(VORNIX_SOURCE_DIR) / "issue";
    auto pc = std::make_unique<Pc>();
    pc->runtime.dataDir = issue.string();
    std::array<std::uint8_t, 256 * 3> palette{};
    ASSERT_TRUE(DecodeIntroPicture(*pc, palette));
    double mean[3] = {0, 0, 0};
    for (int i = 0; i < GraphicsWidth * GraphicsHeight; ++i) {
        for (int c = 0; c < 3; ++c) {
            mean[c] += Dac6To8(
                palette[pc->vga.frameBuffer[Narrow<std::size_t>(i)] * 3u + Narrow<unsigned>(c)]);
        }
    }
    IconImage icon;
    std::string error;
    ASSERT_TRUE(MakeIntroIcon(issue, 192, icon, error)) << error;
    double iconMean[3] = {0, 0, 0};
    for (int y = 24; y < 24 + 144; ++y) {
        for (int x = 0; x < 192; ++x) {
            for (int c = 0; c < 3; ++c) {
                iconMean[c] += icon.rgb[(Narrow<std::size_t>(y) * 192 + x) * 3 + c];
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(iconMean[c] / (192 * 144), mean[c] / (GraphicsWidth * GraphicsHeight), 0.5)
            << "component " << c;
    }
}

// A picture that is missing or that the reader refuses gives no icons: a message and exit 1.
TEST(WebApp, IconsRefuseAPictureTheReaderCannotShow) {
    const std::string gif = EncodeGif87a(QuadrantPicture());
    struct Case {
        const char* what;
        bool written;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"no picture", false, "", "cannot read"},
        {"an empty file", true, "", "is not a picture the reader can show"},
        {"a picture cut in half", true, gif.substr(0, gif.size() / 2),
         "is not a picture the reader can show"},
    };
    for (const Case& c : cases) {
        const std::string issue = FreshTestDir("web-app-refused");
        if (c.written) {
            WriteFileBytes(issue + "/" + IntroPictureFile, c.bytes);
        }
        std::string output;
        EXPECT_EQ(RunTool(issue, "icons " + issue + " " + issue + "/site", output), 1) << c.what;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.what << ": " << output;
        EXPECT_NE(output.find(IntroPictureFile), std::string::npos) << c.what << ": " << output;
        EXPECT_FALSE(fs::exists(issue + "/site/" + AppIconFile(192))) << c.what;
        EXPECT_FALSE(fs::exists(issue + "/site/" + WebManifestFile)) << c.what;
    }
    std::string output;
    EXPECT_EQ(RunTool(FreshTestDir("web-app-usage"), "icons issue", output), 2);
}

namespace {

const std::string WorkerSource = std::string(VORNIX_SOURCE_DIR) + "/src/host/web/sw.js";

struct WorkerLines {
    std::string version;
    std::string files;
};

WorkerLines ReadWorker(const std::string& site) {
    const std::string worker = ReadFileBytes(site + "/sw.js");
    std::smatch m;
    WorkerLines lines;
    if (std::regex_search(worker, m, std::regex("const SiteVersion = \"([0-9a-f]*)\";"))) {
        lines.version = m[1];
    }
    if (std::regex_search(worker, m, std::regex("const SiteFiles = (\\[.*\\]);"))) {
        lines.files = m[1];
    }
    return lines;
}

} // namespace

// The worker lists every file of the site but itself, sorted, as relative URLs; its version
// follows the bytes: the same site gives the same version and no new write, a changed or an
// added file a new one, written over the earlier sw.js as well as from the source.
TEST(WebApp, ServiceWorkerListsEveryFileWithItsVersion) {
    const std::string dir = FreshTestDir("web-app-worker");
    const std::string site = dir + "/site";
    fs::create_directories(site + "/extra");
    WriteFileBytes(site + "/index.html", "<!DOCTYPE html>");
    WriteFileBytes(site + "/vornixsys.wasm", std::string("\0asm", 4));
    WriteFileBytes(site + "/extra/a b#.js", "// a file in a folder");
    std::string output;
    ASSERT_EQ(RunTool(dir, "service-worker " + WorkerSource + " " + site, output), 0) << output;
    const WorkerLines first = ReadWorker(site);
    EXPECT_EQ(first.files, "[\"extra/a%20b%23.js\", \"index.html\", \"vornixsys.wasm\"]");
    EXPECT_EQ(first.version.size(), 16u) << first.version;

    struct Step {
        const char* what;
        const char* file; // written with `bytes` before the run; nullptr: none
        const char* bytes;
        bool fromOutput; // the earlier sw.js as the worker to write from
        bool newVersion;
        const char* listed; // a URL the list must hold
    };
    const Step steps[] = {
        {"the same site", nullptr, "", false, false, "index.html"},
        {"the same site, from its own sw.js", nullptr, "", true, false, "index.html"},
        {"a changed page", "index.html", "<!DOCTYPE html><p>", false, true, "index.html"},
        {"an added file", "audio-worklet.js", "// worklet", true, true, "audio-worklet.js"},
    };
    WorkerLines before = first;
    for (const Step& s : steps) {
        if (s.file != nullptr) {
            WriteFileBytes(site + "/" + s.file, s.bytes);
        }
        const std::string worker = s.fromOutput ? site + "/sw.js" : WorkerSource;
        ASSERT_EQ(RunTool(dir, "service-worker " + worker + " " + site, output), 0) << s.what;
        const WorkerLines now = ReadWorker(site);
        EXPECT_EQ(now.version != before.version, s.newVersion) << s.what;
        EXPECT_EQ(output.find("(unchanged)") == std::string::npos, s.newVersion)
            << s.what << ": " << output;
        EXPECT_NE(now.files.find(std::string("\"") + s.listed + "\""), std::string::npos)
            << s.what << ": " << now.files;
        EXPECT_EQ(now.files.find("sw.js"), std::string::npos) << s.what;
        before = now;
    }

    // A worker without the two lines to fill is refused.
    WriteFileBytes(site + "/other.js", "self.addEventListener('fetch', () => {});\n");
    EXPECT_EQ(RunTool(dir, "service-worker " + site + "/other.js " + site, output), 1);
    EXPECT_NE(output.find("const SiteFiles = "), std::string::npos) << output;
}
