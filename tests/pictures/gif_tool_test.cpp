// `vornix gif`: PNG in, GIF87a out, loaded back through the reader's picture loader.
#include "pictures/gif_loader.h"

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/narrow.h"
#include "support/test_host.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Joins suite and test name into one directory name, so each test works in its own place.
// Parameterised tests carry slashes in both names, and a slash left in would make nested
// directories: "Pngs/GifToolFormatTest" with a test name ending in "/Rgb" becomes one flat name
// with underscores.
std::string TestDirName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

// Runs the tool; its exit code, with stderr kept in `errors`.
int RunTool(const std::string& dir, const std::string& arguments, std::string& errors) {
    const std::string errorFile = dir + "/stderr.txt";
    // The arguments reach the shell unquoted as one string and are split at spaces, so an option
    // string placed before a path has to bring its own trailing space.
    const std::string command =
        std::string(VORNIX_TOOL_PATH) + " gif " + arguments + " 2> '" + errorFile + "'";
    const int status = std::system(command.c_str());
    errors = ReadFileBytes(errorFile);
    // WEXITSTATUS gives 0 to 255, so -1 stands apart as "did not exit normally".
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using Rgb = std::array<std::uint8_t, 3>;

// 8-bit colours whose low two bits are 0, so the DAC's 6 bits hold them exactly.
Rgb BlockColour(int k, bool grey) {
    // Grey steps by 4, so k from 0 to 63 gives 64 different greys, 0 to 252, and k = 64 is black
    // again.
    if (grey) {
        const auto g = Narrow<std::uint8_t>((k * 4) % 256);
        return {g, g, g};
    }
    // Each component is a value below 64 times 4, at most 252, so it fits a byte. k = 1 gives 148,
    // 44, 24, which the DAC holds as 37, 11, 6. The + 1 in blue keeps k = 0 from being black: it
    // gives 0, 0, 4.
    return {Narrow<std::uint8_t>((k * 37) % 64 * 4), Narrow<std::uint8_t>((k * 11) % 64 * 4),
            Narrow<std::uint8_t>((k * 5 + 1) % 64 * 4)};
}

// 320 x height in blocks of 8 x 4 pixels, `colours` different colours.
std::vector<Rgb> BlockPicture(int height, int colours, bool grey) {
    std::vector<Rgb> pixels(Narrow<std::size_t>(320) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 320; ++x) {
            // Blocks are numbered along the row, 40 to a row, and the number wraps at `colours`.
            // Pixel 17,9 lies in block 2 + 2 * 40 = 82, which with 60 colours takes colour 22.
            pixels[Narrow<std::size_t>(y) * 320 + x] =
                BlockColour((x / 8 + (y / 4) * 40) % colours, grey);
        }
    }
    return pixels;
}

// Writes through libpng's simplified API, laying the buffer out as `format` asks: one byte a pixel
// for grey and palette, three for RGB, four for RGBA. A failed ASSERT leaves only this function;
// the calling test goes on.
void WritePng(const std::string& path, int width, int height, const std::vector<Rgb>& pixels,
              png_uint_32 format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = Narrow<png_uint_32>(width);
    image.height = Narrow<png_uint_32>(height);
    image.format = format;
    std::vector<std::uint8_t> buffer;
    std::vector<std::uint8_t> colourMap;
    if (format == PNG_FORMAT_RGB_COLORMAP) {
        // The colour map lists colours in order of first appearance, and equal pixels share an
        // entry. An index is one byte, so a picture for this format may have at most 256 different
        // colours.
        std::vector<Rgb> seen;
        for (const Rgb& p : pixels) {
            std::size_t i = 0;
            while (i < seen.size() && seen[i] != p) {
                ++i;
            }
            if (i == seen.size()) {
                seen.push_back(p);
                colourMap.insert(colourMap.end(), p.begin(), p.end());
            }
            buffer.push_back(Narrow<std::uint8_t>(i));
        }
        image.colormap_entries = Narrow<png_uint_32>(seen.size());
    } else {
        for (const Rgb& p : pixels) {
            // Only the red component is written, so the picture must have three equal components,
            // as BlockColour gives with `grey` set.
            if (format == PNG_FORMAT_GRAY) {
                buffer.push_back(p[0]);
            } else {
                buffer.insert(buffer.end(), p.begin(), p.end());
                if (format == PNG_FORMAT_RGBA) {
                    buffer.push_back(255);
                }
            }
        }
    }
    // The zero row stride tells libpng that rows are packed without padding, which is how the
    // buffer was filled.
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, buffer.data(), 0,
                                      colourMap.empty() ? nullptr : colourMap.data()),
              0)
        << image.message;
}

// A smooth picture of far more than 255 colours.
std::vector<Rgb> GradientPicture() {
    // Red takes all 256 values across the columns and green a different value on each of the 200
    // rows, which alone makes 51200 colours. Blue runs from 79 at the bottom left to 207 at the
    // top right, so it stays within a byte.
    std::vector<Rgb> pixels(320 * 200);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            pixels[Narrow<std::size_t>(y) * 320 + x] = {Narrow<std::uint8_t>(x * 255 / 319),
                                                        Narrow<std::uint8_t>(y * 255 / 199),
                                                        Narrow<std::uint8_t>(128 + (x - y) / 4)};
        }
    }
    return pixels;
}

// What the reader left behind: the screen as one DAC index per pixel, and the DAC as three 6-bit
// components per entry. A pixel's colour is found by going through both.
struct Loaded {
    int exitCode;
    std::vector<std::uint8_t> frame;
    std::array<std::uint8_t, 256 * 3> dac;
};

// Shows the picture on a simulated PC of its own, so nothing carries over between loads. The host
// is declared before the Pc that points to it and so outlives it.
Loaded LoadThroughReader(const std::string& dir, const std::string& name) {
    RecordingHost host;
    auto pc = std::make_unique<Pc>(&host);
    auto loader = std::make_unique<GifLoader>();
    pc->runtime.dataDir = dir;
    BiosSetVideoMode(*pc, GraphicsMode13h);
    ConsoleGraphicsOutput(*pc);
    const int exitCode = RunUntilEnd([&] { ShowPicture(*pc, *loader, name); });
    // Mode 13h has 320 x 200 pixels of one byte, hence 64000. Screen and DAC are copied out before
    // the Pc is destroyed.
    return {
        exitCode, {pc->vga.frameBuffer.begin(), pc->vga.frameBuffer.begin() + 64000}, pc->vga.dac};
}

// One PNG layout to convert. `label` becomes part of the test's name, so it may hold only letters,
// digits and underscores; `grey` has to be set for PNG_FORMAT_GRAY.
struct FormatCase {
    const char* label;
    png_uint_32 format;
    bool grey;
    int colours;
};

class GifToolFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Compares colours, not indices, because the tool is free to order its map as it likes.
TEST_P(GifToolFormatTest, ConvertsAndLoadsBackWithTheSameColours) {
    const FormatCase& c = GetParam();
    const std::string dir = FreshTestDir(TestDirName());
    const std::vector<Rgb> pixels = BlockPicture(40, c.colours, c.grey);
    WritePng(dir + "/in.png", 320, 40, pixels, c.format);
    std::string errors;
    ASSERT_EQ(RunTool(dir, dir + "/in.png " + dir + "/pic.gif", errors), 0) << errors;

    const Loaded loaded = LoadThroughReader(dir, "pic.gif");
    ASSERT_EQ(loaded.exitCode, -1);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The picture is as wide as the screen and starts at its top left, so pixel i of the
        // picture is byte i of the frame.
        const std::uint8_t index = loaded.frame[i];
        // Entry 0 must stay unused even for black: the grey picture's first block is black and
        // still needs another entry.
        ASSERT_NE(index, 0) << "pixel " << i;
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(loaded.dac[index * 3 + k], pixels[i][k] >> 2) << "pixel " << i;
        }
    }
    EXPECT_EQ(loaded.dac[0] | loaded.dac[1] | loaded.dac[2], 0);
}

// The colour counts stay below the 255 usable entries, so the test can ask for exact colours with
// no quantising loss.
INSTANTIATE_TEST_SUITE_P(Pngs, GifToolFormatTest,
                         ::testing::Values(FormatCase{"Rgb", PNG_FORMAT_RGB, false, 60},
                                           FormatCase{"Rgba", PNG_FORMAT_RGBA, false, 200},
                                           FormatCase{"Grey", PNG_FORMAT_GRAY, true, 64},
                                           FormatCase{"Palette", PNG_FORMAT_RGB_COLORMAP, false,
                                                      100}),
                         [](const auto& p) { return std::string(p.param.label); });

// Converts the same picture twice and compares the files byte for byte, then checks the file's
// fixed fields and the entries its pixels use.
TEST(GifTool, ReservedEntriesStayUnusedAndOutputIsTheSameEachTime) {
    const std::string dir = FreshTestDir(TestDirName());
    WritePng(dir + "/in.png", 320, 200, GradientPicture(), PNG_FORMAT_RGB);
    std::string errors;
    const std::string reserve = "--reserve=0,1,3,4,5,6,7,11,12,13 ";
    ASSERT_EQ(RunTool(dir, reserve + dir + "/in.png " + dir + "/a.gif", errors), 0) << errors;
    ASSERT_EQ(RunTool(dir, reserve + dir + "/in.png " + dir + "/b.gif", errors), 0) << errors;
    const std::string a = ReadFileBytes(dir + "/a.gif");
    EXPECT_EQ(a, ReadFileBytes(dir + "/b.gif"));
    // 87a, global map of 256 entries at 8 bits per pixel, one image at 0,0 not interlaced.
    ASSERT_GT(a.size(), 13u + 768u + 10u);
    EXPECT_EQ(a.substr(0, 6), "GIF87a");
    // Byte 10 is the screen descriptor's flag byte: bit 7 says a global map follows, and the low
    // three bits, 7, give 2^(7+1) = 256 entries. The mask leaves the other bits open.
    EXPECT_EQ(Wrap8(a[10]) & 0x87, 0x87);
    // The image descriptor follows 6 header bytes, 7 screen bytes and 768 map bytes. The explicit
    // length is needed because the expected bytes contain zeros.
    EXPECT_EQ(a.substr(13 + 768, 10), std::string(",\0\0\0\0\x40\x01\xC8\x00\x00", 10));

    const Loaded loaded = LoadThroughReader(dir, "a.gif");
    ASSERT_EQ(loaded.exitCode, -1);
    const std::set<int> reserved{0, 1, 3, 4, 5, 6, 7, 11, 12, 13};
    // The picture covers the whole screen, so no untouched background byte can count as a use of
    // entry 0.
    std::set<int> used(loaded.frame.begin(), loaded.frame.end());
    for (const int r : reserved) {
        EXPECT_EQ(used.count(r), 0u) << "entry " << r;
    }
}

TEST(GifTool, ManyColoursAreQuantisedInto255Entries) {
    const std::string dir = FreshTestDir(TestDirName());
    const std::vector<Rgb> pixels = GradientPicture();
    WritePng(dir + "/in.png", 320, 200, pixels, PNG_FORMAT_RGB);
    std::string errors;
    ASSERT_EQ(RunTool(dir, dir + "/in.png " + dir + "/pic.gif", errors), 0) << errors;
    const Loaded loaded = LoadThroughReader(dir, "pic.gif");
    ASSERT_EQ(loaded.exitCode, -1);
    // Sums the absolute difference over 64000 * 3 components, so the limit of 1.5 allows a total
    // just under 288000.
    long error = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_NE(loaded.frame[i], 0);
        for (int k = 0; k < 3; ++k) {
            error += std::abs(loaded.dac[loaded.frame[i] * 3 + k] - (pixels[i][k] >> 2));
        }
    }
    EXPECT_LT(static_cast<double>(error) / (pixels.size() * 3), 1.5); // in 6-bit steps
}

// An input the tool must turn down. `options` is empty or ends in a space, since the path is
// appended directly; `messagePart` is text that stderr has to contain.
struct RefusalCase {
    const char* label;
    int width;
    int height;
    std::string options;
    std::string messagePart;
};

class GifToolRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(GifToolRefusalTest, RefusesWithAMessageAndWritesNothing) {
    const RefusalCase& c = GetParam();
    const std::string dir = FreshTestDir(TestDirName());
    // A single flat colour leaves the size or the option as the only ground for refusal.
    WritePng(dir + "/in.png", c.width, c.height,
             std::vector<Rgb>(Narrow<std::size_t>(c.width) * c.height, Rgb{8, 16, 32}),
             PNG_FORMAT_RGB);
    std::string errors;
    EXPECT_NE(RunTool(dir, c.options + dir + "/in.png " + dir + "/pic.gif", errors), 0);
    EXPECT_NE(errors.find(c.messagePart), std::string::npos) << errors;
    EXPECT_FALSE(std::filesystem::exists(dir + "/pic.gif"));
}

// The option cases use an accepted size, 320 x 10, so the message must come from --reserve.
INSTANTIATE_TEST_SUITE_P(
    Inputs, GifToolRefusalTest,
    ::testing::Values(RefusalCase{"Narrow", 319, 10, "", "exactly 320"},
                      RefusalCase{"Wide", 640, 10, "", "exactly 320"},
                      RefusalCase{"Tall", 320, 201, "", "200"},
                      RefusalCase{"BadReserve", 320, 10, "--reserve=1,x ", "--reserve"},
                      RefusalCase{"ReserveOutOfRange", 320, 10, "--reserve=256 ", "--reserve"}),
    [](const auto& p) { return std::string(p.param.label); });

// A file that is not a PNG is named as such, and as the common picture type it is.
TEST(GifTool, AFileThatIsNotAPngIsSaidToBeOne) {
    // A std::string made from a literal ends at its first zero byte, so the JPEG case writes just
    // FF D8 FF E0 and the BMP case "BM" and 36h. A case that needs bytes after a zero must give
    // the length.
    const struct {
        std::string bytes;
        const char* messagePart;
    } cases[] = {
        {"GIF87a\x40\x01\xc8\x00", "is not a PNG but a GIF picture"},
        {"GIF89a\x40\x01\xc8\x00", "is not a PNG but a GIF picture"},
        {"\xFF\xD8\xFF\xE0\x00\x10JFIF", "is not a PNG but a JPEG picture"},
        {"BM\x36\x00\x00\x00", "is not a PNG but a BMP picture"},
        {"plain text", "is not a PNG (it does not start"},
        {"", "is not a PNG (it does not start"},
    };
    const std::string dir = FreshTestDir(TestDirName());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messagePart);
        // Each case overwrites the same input, and the trace above tells which one failed.
        WriteFileBytes(dir + "/in.png", c.bytes);
        std::string errors;
        EXPECT_EQ(RunTool(dir, dir + "/in.png " + dir + "/pic.gif", errors), 1);
        EXPECT_NE(errors.find(c.messagePart), std::string::npos) << errors;
        EXPECT_FALSE(std::filesystem::exists(dir + "/pic.gif"));
    }
    std::string errors;
    // Nothing creates none.png, so this takes the path where the input cannot be opened, and the
    // message must name both the file and the system's reason.
    EXPECT_EQ(RunTool(dir, dir + "/none.png " + dir + "/pic.gif", errors), 1);
    EXPECT_NE(errors.find("cannot read " + dir + "/none.png: No such file"), std::string::npos)
        << errors;
}

} // namespace
