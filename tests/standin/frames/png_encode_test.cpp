// PNG encoding, fast (the preview) and small (files): what a PNG reader gets
// back is the frame's bytes exactly, colour and alpha straight.
#include <gtest/gtest.h>

#include <fstream>
#include <utility>

#include "standin/frames/png_encode.h"
#include "standin/frames/image_io.h"
#include "support/tempdir.h"

namespace {

TEST(PngEncode, ReadsBackAsTheSameStraightRgbaBytes) {
    // Odd sizes, and pixels whose colour is not premultiplied by their alpha.
    standin::Frame frame(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            uint8_t *p = frame.pixel(x, y);
            p[0] = static_cast<uint8_t>(50 * x + y);
            p[1] = static_cast<uint8_t>(255 - 40 * y);
            p[2] = static_cast<uint8_t>(17 * x * y);
            p[3] = static_cast<uint8_t>((x + y) % 3 == 0 ? 0 : 60 * x + 10);
        }
    hudtest::TempDir dir;
    for (const auto compression : {standin::PngCompression::Fast, standin::PngCompression::Small}) {
        const std::string png = standin::encode_png(frame, compression);
        ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        const std::string path = dir.file("f.png");
        std::ofstream(path, std::ios::binary) << png;
        const standin::Frame back = standin::read_image(path);
        EXPECT_EQ(back.width(), 5);
        EXPECT_EQ(back.height(), 3);
        EXPECT_EQ(back.bytes(), frame.bytes());
    }
    // A frame written as a .png file reads back the same.
    standin::write_image(dir.file("w.PNG"), frame);
    EXPECT_EQ(standin::read_image(dir.file("w.PNG")).bytes(), frame.bytes());
}

TEST(PngEncode, EverySizeReadsBackExactly) {
    // A pixel, a row, a column, and frames whose rows are not a multiple of
    // anything, with noise that compresses badly beside flat runs.
    hudtest::TempDir dir;
    unsigned seed = 12345;
    for (const auto &[w, h] : {std::pair{1, 1}, {301, 1}, {1, 97}, {257, 33}, {640, 480}}) {
        standin::Frame frame(w, h);
        for (std::size_t i = 0; i < frame.bytes().size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            frame.bytes()[i] = i % 7 < 3 ? static_cast<uint8_t>(seed >> 24) : static_cast<uint8_t>(i / 4096);
        }
        for (const auto compression : {standin::PngCompression::Fast, standin::PngCompression::Small}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            const std::string path = dir.file("s.png");
            std::ofstream(path, std::ios::binary) << standin::encode_png(frame, compression);
            EXPECT_EQ(standin::read_image(path), frame);
        }
    }
}

TEST(PngEncode, RefusesAnEmptyFrame) {
    EXPECT_THROW(standin::encode_png(standin::Frame()), std::runtime_error);
}

}  // namespace
