// The hosts' one screenshot writer: the graphics screen as an indexed PNG, the text screen
// as UTF-8 text beside the path asked for.
#include "host/png_image.h"
#include "host/screenshot.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(Screenshot, TheTextShotTakesTheExtensionTxt) {
    const std::pair<std::string, std::string> cases[] = {
        {"menu.png", "menu.txt"},           {"exit.txt", "exit.txt"},   {"shot", "shot.txt"},
        {"dir.v2/shot", "dir.v2/shot.txt"}, {"a.b/c.png", "a.b/c.txt"}, {".png", ".txt"},
    };
    for (const auto& [path, text] : cases) {
        EXPECT_EQ(TextShotPath(path), text) << path;
    }
}

TEST(Screenshot, GraphicsAsIndexedPngTextAsUtf8AndAFailureAsNothingWritten) {
    const std::string dir = FreshTestDir("screenshot");
    RecordingHost host;
    auto pc = std::make_unique<Pc>(&host);

    // Text mode: "Hä" at the top left (ä is 84h in code page 437), the rest blank.
    pc->vga.videoMode = TextMode3;
    pc->vga.textMemory.fill(0x0720);
    pc->vga.textMemory[0] = 0x0700 | 'H';
    pc->vga.textMemory[1] = 0x0784;
    const std::string text = SaveScreenshot(*pc, dir + "/boot.png");
    EXPECT_EQ(text, dir + "/boot.txt");
    EXPECT_EQ(ReadFileBytes(text), "H\xC3\xA4\n" + std::string(24, '\n'));

    // Mode 13h: the frame buffer's indices and the DAC's colours.
    pc->vga.videoMode = GraphicsMode13h;
    pc->vga.frameBuffer[321] = 7;
    pc->vga.dac[7 * 3] = 63;
    const std::string png = SaveScreenshot(*pc, dir + "/menu.png");
    EXPECT_EQ(png, dir + "/menu.png");
    IndexedImage image;
    ASSERT_TRUE(ReadIndexedPng(png, image));
    EXPECT_EQ(image.width, GraphicsWidth);
    EXPECT_EQ(image.pixels[321], 7);
    EXPECT_EQ(image.palette[7 * 3], 255);

    for (std::uint8_t mode : {TextMode3, GraphicsMode13h}) {
        pc->vga.videoMode = mode;
        EXPECT_EQ(SaveScreenshot(*pc, dir + "/no-such-dir/shot.png"), "") << int(mode);
    }
}

} // namespace
