/*
 * Shows GIF files on an emulated PC and checks what they leave in the frame buffer, the palette,
 * the text screen and the exit code. A test typically builds a picture, encodes it, perhaps edits
 * the bytes, and gives them to PictureRun, which writes the file and runs the loader on it.
 * PictureRun first fills the palette and frame buffer with known values, so a test can tell what
 * the loader left alone. Ordinary pictures are compared with giflib's decoding, while other tests
 * pin down where the loader differs from the format. The last group packs LZW codes by hand to
 * reach the limits of the code table.
 */
#include "pictures/gif_loader.h"

#include "pictures/gif_test_support.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/narrow.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Gives each test its own directory name. It needs a running test, since googletest has no current
// test info outside one. Several PictureRun objects made in one test get the same name.
std::string TestDirName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Parameterised tests have slashes in their suite and test names, which would otherwise turn
    // the name into nested directories.
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// A PC in mode 13h with a recognisable palette and frame buffer, and a loader.
struct PictureRun {
    // Declared before pc, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse, so the host outlives the machine.
    RecordingHost host;
    std::unique_ptr<Pc> pc = std::make_unique<Pc>(&host);
    std::unique_ptr<GifLoader> loader = std::make_unique<GifLoader>();
    std::string dir = FreshTestDir(TestDirName());

    PictureRun() {
        pc->runtime.dataDir = dir;
        // The video mode is set before the palette and frame buffer are filled, so that nothing
        // done by the mode change can overwrite the known values.
        BiosSetVideoMode(*pc, GraphicsMode13h);
        ConsoleGraphicsOutput(*pc);
        for (std::size_t i = 0; i < pc->vga.dac.size(); ++i) {
            // The values stay in the DAC's 6-bit range, 0 to 63. Entry 0 becomes (3, 10, 17),
            // which is not black, so a test can see whether it comes through a picture with its
            // colour.
            pc->vga.dac[i] = Narrow<std::uint8_t>((i * 7 + 3) % 64);
        }
        // This covers the 1,536 bytes behind the 64,000 visible ones too. An 8-bit picture may
        // contain EEh itself, so the value is only a sign of untouched memory where no pixel is
        // expected.
        pc->vga.frameBuffer.fill(0xEE);
    }

    // Writes the file and shows it; the exit code, or -1 when ShowPicture returns.
    int Show(const std::string& bytes, const std::string& name = "pic.gif") {
        WriteFileBytes(dir + "/" + name, bytes);
        return RunUntilEnd([&] { ShowPicture(*pc, *loader, name); });
    }

    // Offsets are plain bytes at 320 to a screen row, so 32,000 is the start of row 100. The range
    // is not checked and must end within the frame buffer.
    std::vector<std::uint8_t> Frame(std::size_t from, std::size_t count) const {
        return {pc->vga.frameBuffer.begin() + static_cast<std::ptrdiff_t>(from),
                pc->vga.frameBuffer.begin() + static_cast<std::ptrdiff_t>(from + count)};
    }

    std::string TextRow(int row) const {
        std::string text;
        for (int column = 0; column < TextColumns; ++column) {
            // The low byte of a text cell is the character and the high byte its colours. The row
            // comes back at full width, blanks included, with code page bytes left unconverted.
            text.push_back(ByteChar(LowByte(pc->vga.textMemory[row * TextColumns + column])));
        }
        return text;
    }
};

// Returns a copy of the red, green and blue values, so a colour read before a picture is shown can
// be compared with the one afterwards.
std::array<std::uint8_t, 3> DacEntry(const Pc& pc, int index) {
    return {pc.vga.dac[index * 3], pc.vga.dac[index * 3 + 1], pc.vga.dac[index * 3 + 2]};
}

GifPicture MakePicture(int bitsPerPixel, PixelPattern pattern, int width = 320, int height = 200) {
    GifPicture picture;
    picture.width = width;
    picture.height = height;
    picture.bitsPerPixel = bitsPerPixel;
    // The last argument depends only on the depth, 1242 at 8 bits, and so does the palette's, 107.
    // Two calls with the same arguments therefore ask for the same picture.
    picture.pixels = MakePixels(pattern, width, height, bitsPerPixel, 1234u + bitsPerPixel);
    picture.palette = MakePalette(bitsPerPixel, 99u + bitsPerPixel);
    return picture;
}

// --- Decoding against giflib -------------------------------------------------------------

struct OracleCase {
    int bitsPerPixel;
    PixelPattern pattern;
};

class GifOracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(GifOracleTest, FrameBufferMatchesGiflibAndPaletteEndsOnTheMap) {
    const OracleCase c = GetParam();
    const GifPicture picture = MakePicture(c.bitsPerPixel, c.pattern);
    const std::string bytes = EncodeGif(picture);
    const std::vector<std::uint8_t> expected = DecodeWithGiflib(bytes);

    PictureRun run;
    // Read before the picture is shown, because entry 0 has to end on this colour and not on the
    // one in the file's map.
    const auto entry0 = DacEntry(*run.pc, 0);
    ASSERT_EQ(run.Show(bytes), -1);
    EXPECT_EQ(run.Frame(0, 64000), expected);
    // A full screen is 320 * 200 = 64,000 pixels in a 65,536-byte window. The remaining 1,536
    // bytes must not be written.
    EXPECT_EQ(run.Frame(64000, 1536), std::vector<std::uint8_t>(1536, 0xEE));
    EXPECT_FALSE(run.loader->file.isOpen);

    EXPECT_EQ(DacEntry(*run.pc, 0), entry0);
    const int entries = 1 << c.bitsPerPixel;
    for (int i = 1; i < 256; ++i) {
        std::array<std::uint8_t, 3> want{0, 0, 0}; // beyond a smaller map: black
        if (i < entries) {
            for (int k = 0; k < 3; ++k) {
                // The file has 8-bit components and the DAC 6-bit ones, so the two low bits go:
                // 255 becomes 63 and 200 becomes 50.
                want[k] = Narrow<std::uint8_t>(picture.palette[i * 3 + k] >> 2);
            }
        }
        ASSERT_EQ(DacEntry(*run.pc, i), want) << "entry " << i;
    }
}

// Depth 1 is left out because the loader does not agree with giflib there;
// TwoColourPictureDoesNotDecodeAsTheFormatSays covers it.
INSTANTIATE_TEST_SUITE_P(
    Depths, GifOracleTest,
    ::testing::Values(OracleCase{2, PixelPattern::Noise}, OracleCase{3, PixelPattern::Runs},
                      OracleCase{4, PixelPattern::Noise}, OracleCase{5, PixelPattern::Bands},
                      OracleCase{6, PixelPattern::Runs}, OracleCase{7, PixelPattern::Noise},
                      OracleCase{8, PixelPattern::Noise}, OracleCase{8, PixelPattern::Bands},
                      OracleCase{8, PixelPattern::Runs}));

// --- Where the loader departs from the format ----------------------------------------------

// Removes the global colour map from a file giflib wrote, keeping the bits per pixel.
std::string WithoutGlobalMap(std::string bytes) {
    // Byte 10 holds the screen descriptor's flags, and its low three bits are the depth less one.
    // A 7 means 8 bits, hence 256 entries of 3 bytes, or 768 bytes.
    const int bits = (Wrap8(bytes[10]) & 7) + 1;
    // Clears only the bit that announces a global map; the depth in the low bits stays readable.
    bytes[10] = ByteChar(Narrow<std::uint8_t>(Wrap8(bytes[10]) & 0x7F));
    // The map starts after the 6-byte signature and the 7-byte screen descriptor. The file must
    // really have one, or image data would be erased instead.
    bytes.erase(13, 3u << bits);
    return bytes;
}

// Puts a comment extension holding `text` in front of the image.
std::string WithCommentBeforeImage(std::string bytes, const std::string& text) {
    const int bits = (Wrap8(bytes[10]) & 7) + 1;
    std::string block = "!\xFE";
    // A sub-block starts with its length in one byte, so the text can have at most 255 characters.
    // The zero byte added after the text ends the chain of sub-blocks.
    block.push_back(ByteChar(Narrow<std::uint8_t>(text.size())));
    block += text;
    block.push_back('\0');
    // The position just behind the global map, 13 + 768 = 781 for an 8-bit picture. A file without
    // a map would get the block in the wrong place.
    bytes.insert(13 + (3u << bits), block);
    return bytes;
}

TEST(GifDepartures, TwoColourPictureDoesNotDecodeAsTheFormatSays) {
    const GifPicture picture = MakePicture(1, PixelPattern::Runs);
    const std::string bytes = EncodeGif(picture);
    PictureRun run;
    ASSERT_EQ(run.Show(bytes), -1);
    // Pins down only that the loader returns and that its pixels differ from giflib's, not which
    // pixels it draws.
    EXPECT_NE(run.Frame(0, 64000), DecodeWithGiflib(bytes));
}

TEST(GifDepartures, InterlacedRowsLandInFileOrder) {
    GifPicture picture = MakePicture(8, PixelPattern::Runs);
    picture.interlace = true;
    const std::string bytes = EncodeGif(picture);
    PictureRun run;
    ASSERT_EQ(run.Show(bytes), -1);
    // The encoder gets the rows in file order. Under the interlace scheme the second row in the
    // file belongs on screen row 8, but the loader puts it on row 1, so the frame equals the input
    // unchanged.
    EXPECT_EQ(run.Frame(0, 64000), picture.pixels);
    EXPECT_NE(DecodeWithGiflib(bytes), picture.pixels); // giflib puts the rows back in place
}

TEST(GifDepartures, NarrowImageRowsRunTogether) {
    const GifPicture picture = MakePicture(8, PixelPattern::Noise, 100, 50);
    PictureRun run;
    ASSERT_EQ(run.Show(EncodeGif(picture)), -1);
    // The pixels lie in one unbroken run: the second image row starts at offset 100, not at 320
    // where the next screen row begins.
    EXPECT_EQ(run.Frame(0, 5000), picture.pixels);
    EXPECT_EQ(run.Frame(5000, 100), std::vector<std::uint8_t>(100, 0xEE));
}

TEST(GifDepartures, ImageAtTopHundredStartsHalfwayDown) {
    GifPicture picture = MakePicture(6, PixelPattern::Bands, 320, 100);
    picture.top = 100;
    PictureRun run;
    ASSERT_EQ(run.Show(EncodeGif(picture)), -1);
    // The top position counts whole screen rows, 100 * 320 = 32,000, so the upper half keeps its
    // fill and the image ends exactly at the last visible byte.
    EXPECT_EQ(run.Frame(0, 32000), std::vector<std::uint8_t>(32000, 0xEE));
    EXPECT_EQ(run.Frame(32000, 32000), picture.pixels);
}

TEST(GifDepartures, ImageRunningPastTheWindowWrapsToItsStart) {
    GifPicture picture = MakePicture(8, PixelPattern::Noise, 320, 10);
    picture.top = 200; // offset 64,000: 1,536 hidden bytes, then on from offset 0
    PictureRun run;
    ASSERT_EQ(run.Show(EncodeGif(picture)), -1);
    // The image has 3,200 pixels. The first 1,536 reach the end of the 65,536-byte window and the
    // other 1,664 continue at its start.
    const std::vector<std::uint8_t> head(picture.pixels.begin(), picture.pixels.begin() + 1536);
    const std::vector<std::uint8_t> tail(picture.pixels.begin() + 1536, picture.pixels.end());
    EXPECT_EQ(run.Frame(64000, 1536), head);
    EXPECT_EQ(run.Frame(0, tail.size()), tail);
}

TEST(GifDepartures, NoGlobalMapKeepsThePalette) {
    const GifPicture picture = MakePicture(8, PixelPattern::Runs);
    PictureRun run;
    const std::vector<std::uint8_t> before(run.pc->vga.dac.begin(), run.pc->vga.dac.end());
    ASSERT_EQ(run.Show(WithoutGlobalMap(EncodeGif(picture))), -1);
    EXPECT_EQ(run.Frame(0, 64000), picture.pixels);
    // The whole palette is compared, entry 0 included. The picture itself is still decoded and
    // drawn.
    EXPECT_EQ(std::vector<std::uint8_t>(run.pc->vga.dac.begin(), run.pc->vga.dac.end()), before);
}

// The reader sizes a local map by the global one: a local map flagged as 2 entries is read as
// 256, and its colours are the ones the picture fades in to.
TEST(GifDepartures, LocalMapIsReadAtTheGlobalMapsSize) {
    const GifPicture picture = MakePicture(8, PixelPattern::Runs);
    std::string bytes = EncodeGif(picture);
    // The image descriptor starts at 781, behind the signature, screen descriptor and 768-byte
    // map, and its flags are the tenth byte. The check on the comma makes sure that no extension
    // stands in between.
    const std::size_t flags = 13 + 768 + 9;
    ASSERT_EQ(bytes[13 + 768], ',');
    bytes[flags] = ByteChar(0x80); // a local map of 1 bit per pixel
    std::string localMap(768, '\0');
    for (std::size_t i = 0; i < localMap.size(); ++i) {
        // Each component is the complement of the global one. After the shift to 6 bits the two
        // add up to 63, so they can never be equal and the global map cannot pass for the local
        // one.
        localMap[i] = ByteChar(Narrow<std::uint8_t>(255 - picture.palette[i]));
    }
    bytes.insert(flags + 1, localMap);
    PictureRun run;
    ASSERT_EQ(run.Show(bytes), -1);
    EXPECT_EQ(run.Frame(0, 64000), picture.pixels);
    for (int i = 1; i < 256; ++i) {
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(run.pc->vga.dac[i * 3 + k], (255 - picture.palette[i * 3 + k]) >> 2)
                << "entry " << i;
        }
    }
}

TEST(GifDepartures, TrailerByteInsideAnExtensionEndsTheFile) {
    const GifPicture picture = MakePicture(8, PixelPattern::Runs);
    PictureRun run;
    // The semicolon in the text is the same byte as the file trailer. The loader stops at it,
    // returns normally and never reaches the image, so the frame keeps its fill.
    ASSERT_EQ(run.Show(WithCommentBeforeImage(EncodeGif(picture), "a;b")), -1);
    EXPECT_EQ(run.Frame(0, 64000), std::vector<std::uint8_t>(64000, 0xEE));
    EXPECT_FALSE(run.loader->file.isOpen);
}

TEST(GifDepartures, ExtensionWithoutIntroducerBytesIsPassedOver) {
    const GifPicture picture = MakePicture(8, PixelPattern::Runs);
    PictureRun run;
    // This text has neither the comma that introduces an image nor the semicolon that ends the
    // file, so the loader gets past it to the real image.
    ASSERT_EQ(run.Show(WithCommentBeforeImage(EncodeGif(picture), "VORNIX")), -1);
    EXPECT_EQ(run.Frame(0, 64000), picture.pixels);
}

// --- Fade-in ---------------------------------------------------------------------------------

TEST(GifFadeIn, BlackWhileDecodingThenRedGreenBlueOver192Retraces) {
    const GifPicture picture = MakePicture(8, PixelPattern::Runs);
    PictureRun run;
    const auto entry0 = DacEntry(*run.pc, 0);
    std::vector<std::vector<std::uint8_t>> atRetrace;
    // Copies the whole palette at every retrace, so index n in the list is the state at the nth
    // retrace of the picture, counted from 0.
    run.host.onRetrace = [&](Pc& pc, std::uint64_t) {
        atRetrace.emplace_back(pc.vga.dac.begin(), pc.vga.dac.end());
    };
    const std::uint64_t retracesBefore = run.host.retraces;
    ASSERT_EQ(run.Show(EncodeGif(picture)), -1);
    // Three passes, one per colour, of 64 retraces each: one for every level from 0 to 63.
    EXPECT_EQ(run.host.retraces - retracesBefore, 192u);
    ASSERT_EQ(atRetrace.size(), 192u);

    // Taken from the palette after the fade and checked against the file's map below. Entry 0 is
    // not the file's colour, so that check starts at 1.
    std::vector<std::uint8_t> target(run.pc->vga.dac.begin(), run.pc->vga.dac.end());
    for (int i = 1; i < 256; ++i) {
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(target[i * 3 + k], picture.palette[i * 3 + k] >> 2);
        }
    }
    EXPECT_EQ(DacEntry(*run.pc, 0), entry0);

    // Each pass starts from the previous pass's end: all black, then red, then red and green.
    for (std::size_t i = 0; i < 256 * 3; i += 3) {
        // This loop includes entry 0: it goes black with the rest and is faded back to its old
        // colour. Snapshots 64 and 128 are the first of the green and blue passes, so they show
        // the finished result of the pass before.
        const std::uint8_t r = target[i], g = target[i + 1];
        ASSERT_EQ(atRetrace[0][i] | atRetrace[0][i + 1] | atRetrace[0][i + 2], 0);
        ASSERT_EQ(atRetrace[64][i], r);
        ASSERT_EQ(atRetrace[64][i + 1] | atRetrace[64][i + 2], 0);
        ASSERT_EQ(atRetrace[128][i], r);
        ASSERT_EQ(atRetrace[128][i + 1], g);
        ASSERT_EQ(atRetrace[128][i + 2], 0);
    }
    // Halfway through the red pass a component has climbed to the step, no further.
    for (std::size_t i = 0; i < 256 * 3; i += 3) {
        // At snapshot 32 a target of 50 has reached 32, while a target of 17 already stands at 17.
        ASSERT_EQ(atRetrace[32][i], std::min<std::uint8_t>(target[i], 32));
    }
}

TEST(GifFadeIn, AllBlackTargetsWriteNothingAndStillTake192Retraces) {
    PictureRun run;
    // Calls the fade on its own, without the blackening that comes with showing a picture. The
    // palette still has its non-black start values, so any write of a zero target would show.
    run.loader->targetPalette.fill(0);
    const std::vector<std::uint8_t> before(run.pc->vga.dac.begin(), run.pc->vga.dac.end());
    const std::uint64_t retracesBefore = run.host.retraces;
    FadeInPicture(*run.pc, *run.loader);
    EXPECT_EQ(run.host.retraces - retracesBefore, 192u);
    EXPECT_EQ(std::vector<std::uint8_t>(run.pc->vga.dac.begin(), run.pc->vga.dac.end()), before);
}

// --- Errors ----------------------------------------------------------------------------------

struct ErrorCase {
    const char* label;
    // When false, the bytes are ignored and the loader is given a name with no file behind it.
    bool writeFile;
    std::string bytes;
    // The cases where the loader reports a problem itself end with 1 and a message in text mode.
    // Files that end too early give 100, with graphics mode left on and no message.
    int exitCode;
    std::uint8_t modeAfter;
    std::string message; // code page 437, at the top of the text screen; empty: none
};

// The cut cases depend on this file's layout: 10 falls in the screen descriptor and 400 in the
// 768-byte map. Half the length falls in the raster only if the file is longer than about 1,600
// bytes, so a smaller picture would move that cut.
std::string ValidFile() {
    return EncodeGif(MakePicture(8, PixelPattern::Runs, 320, 20));
}

std::vector<ErrorCase> ErrorCases() {
    const std::string valid = ValidFile();
    std::string gif89 = valid;
    // Byte 4 is the second digit of the version, so only the version changes to 89a and the rest
    // of the file stays valid.
    gif89[4] = '9';
    std::string lowerCase = valid;
    lowerCase.replace(0, 3, "gif");
    return {
        {"Missing", false, "", 1, TextMode3, "Can't find picpic.gif"},
        {"Gif89a", true, gif89, 1, TextMode3, "Datei hat kein g\x81ltiges Gif-Format"},
        {"LowerCaseSignature", true, lowerCase, 1, TextMode3,
         "Datei hat kein g\x81ltiges Gif-Format"},
        {"Empty", true, "", 100, GraphicsMode13h, ""},
        {"ShorterThanSignature", true, "GIF87", 100, GraphicsMode13h, ""},
        {"CutInScreenDescriptor", true, valid.substr(0, 10), 100, GraphicsMode13h, ""},
        {"CutInColourMap", true, valid.substr(0, 400), 100, GraphicsMode13h, ""},
        {"CutInRaster", true, valid.substr(0, valid.size() / 2), 100, GraphicsMode13h, ""},
        {"NoTrailer", true, valid.substr(0, valid.size() - 1), 100, GraphicsMode13h, ""},
    };
}

class GifErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(GifErrorTest, EndsWithItsMessageModeAndExitCode) {
    const ErrorCase& c = GetParam();
    PictureRun run;
    int exitCode = 0;
    if (c.writeFile) {
        exitCode = run.Show(c.bytes);
    } else {
        exitCode = RunUntilEnd([&] { ShowPicture(*run.pc, *run.loader, "pic.gif"); });
    }
    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_EQ(run.pc->vga.videoMode, c.modeAfter);
    // The bell must sound exactly in the cases that have a message, so its place in the host's
    // trace is looked up for both branches.
    const auto bell = std::find(run.host.trace.begin(), run.host.trace.end(), "bell");
    if (c.message.empty()) {
        EXPECT_EQ(bell, run.host.trace.end());
    } else {
        // The comparison takes in one character more than the message, which must be blank.
        // Otherwise a longer text with the same beginning would pass.
        EXPECT_EQ(run.TextRow(0).substr(0, c.message.size() + 1), c.message + " ");
        EXPECT_NE(bell, run.host.trace.end());
        EXPECT_EQ(run.pc->console.row, 2); // the line was ended
        EXPECT_FALSE(run.loader->file.isOpen);
    }
}

// The labels become part of the test names, so they have to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Files, GifErrorTest, ::testing::ValuesIn(ErrorCases()),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(GifErrors, NameIsCutTo255Characters) {
    PictureRun run;
    const std::string longName(300, 'q');
    EXPECT_EQ(RunUntilEnd([&] { ShowPicture(*run.pc, *run.loader, longName); }), 1);
    // No such file exists, so the run ends with 1 and the trace keeps the name that was tried. The
    // whole entry is compared, so 256 characters would not match.
    const auto open = std::find(run.host.trace.begin(), run.host.trace.end(),
                                "open failed " + std::string(255, 'q'));
    EXPECT_NE(open, run.host.trace.end());
}

// --- Rasters no encoder writes ---------------------------------------------------------------

struct RasterCase {
    const char* label;
    int bitsPerPixel;
    std::string raster; // sub-blocks as they follow the minimum code size byte
    // Compared with the loader's x, which has 16 bits, so a longer image is given by its count
    // modulo 65,536.
    std::uint16_t pixelsWritten;
    // Left empty when no pixel is written, and the frame is then not compared.
    std::vector<std::uint8_t> firstPixels;
};

std::vector<int> Repeat(int code, int times) {
    return std::vector<int>(Narrow<std::size_t>(times), code);
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Both ends are included. Each code in the chain is the one about to be defined, so each string is
// one pixel longer than the one before.
std::vector<int> GrowingChain(int from, int to) {
    std::vector<int> codes;
    for (int c = from; c <= to; ++c) {
        codes.push_back(c);
    }
    return codes;
}

std::vector<RasterCase> RasterCases() {
    // 2 bits: clear 4, end 5, first free code 6. 8 bits: clear 256, end 257, first free 258.
    // In the growing chain every code is the next free one, so entry k holds k - 4 pixels.
    constexpr std::uint32_t ChainPixels = 1 + (4091u * 4092u / 2 - 1) + 4091u;
    // The chain writes 1 pixel for code 0, then 2 to 4,091 pixels for codes 6 to 4095, then 4,091
    // once more: 8,374,277 in total, which leaves 51,205 in 16 bits. In the first case, codes 1, 6
    // and 7 stand for one, two and three pixels, six altogether. In the full-table case every
    // defined entry is a pair of zeros, so the last three codes add 2 pixels each.
    return {
        {"NextFreeCodeRepeatsThePreviousString",
         2,
         PackRaster(2, {4, 1, 6, 7, 5}),
         6,
         {1, 1, 1, 1, 1, 1}},
        {"ClearAsFirstCodeOnlyResets", 2, PackRaster(2, {4, 4, 2, 3, 6, 5}), 4, {2, 3, 2, 3}},
        {"CodeAboveNextFreeEndsTheImage", 2, PackRaster(2, {4, 1, 7, 1, 5}), 1, {1}},
        {"UndefinedCodeRightAfterClearEndsTheImage", 2, PackRaster(2, {4, 6, 1, 5}), 0, {}},
        {"UndefinedFirstCodeWithoutClearEndsTheImage", 8, PackRaster(8, {300, 1, 257}), 0, {}},
        {"SubBlocksEndBeforeTheEndCode", 2, PackRaster(2, {4, 3, 2, 1, 0}), 4, {3, 2, 1, 0}},
        {"FullTableWithoutClearStaysUnchanged",
         8,
         PackRaster(8, Join({{256}, Repeat(0, 4000), {4095, 258, 4095, 257}})),
         4000 + 3 * 2,
         {0, 0, 0}},
        {"LongestStringsStayOnTheStack",
         2,
         PackRaster(2, Join({{4, 0}, GrowingChain(6, 4095), {4095, 5}})),
         Wrap16(ChainPixels), // x rolls over
         {0, 0, 0}},
    };
}

class GifRasterTest : public ::testing::TestWithParam<RasterCase> {};

TEST_P(GifRasterTest, StaysInsideItsTablesAndGoesOnToTheTrailer) {
    const RasterCase& c = GetParam();
    PictureRun run;
    // Even a raster with an undefined code makes the loader return normally. Only the image ends
    // early, unlike a file that is cut off, which ends the program with 100.
    ASSERT_EQ(run.Show(WrapRaster(c.bitsPerPixel, c.raster)), -1);
    EXPECT_EQ(run.loader->x, c.pixelsWritten);
    EXPECT_TRUE(run.loader->done);
    if (!c.firstPixels.empty()) {
        EXPECT_EQ(run.Frame(0, c.firstPixels.size()), c.firstPixels);
    }
}

INSTANTIATE_TEST_SUITE_P(Rasters, GifRasterTest, ::testing::ValuesIn(RasterCases()),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(GifCodeSize, GrowsAt512And1024And2048AndStaysAtTwelveBits) {
    // Code 0 again and again: after the first, each adds an entry, so the next free code
    // climbs one per code from 258.
    struct Point {
        int codesAfterClear;
        int codeSize;
    };
    // After n codes the next free code is 257 + n. With 254 it is 511 and 9 bits are enough; with
    // 255 it is 512 and the size grows to 10. At 3839 it would be 4096, but the size stays at 12.
    const Point points[] = {{1, 9},     {254, 9},   {255, 10},  {766, 10},  {767, 11},
                            {1790, 11}, {1791, 12}, {3838, 12}, {3839, 12}, {5000, 12}};
    for (const Point& p : points) {
        PictureRun run;
        // No end code: the sub-blocks end, which ends the image where the decoder stands.
        ASSERT_EQ(
            run.Show(WrapRaster(8, PackRaster(8, Join({{256}, Repeat(0, p.codesAfterClear)})))),
            -1);
        EXPECT_EQ(run.loader->codeSize, p.codeSize) << p.codesAfterClear << " codes";
        // Code 0 always stands for one pixel, so the count matches only if no code was lost or
        // misread when the width changed.
        EXPECT_EQ(run.loader->x, p.codesAfterClear);
    }
}

} // namespace
