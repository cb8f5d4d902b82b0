// Line access over widths around the block size of its channel gather: every
// channel of every row, the last row's alpha included, is exactly the
// frame's bytes, and nothing beyond the frame is read (the sanitizer build
// runs this over frames of exactly width * height * 4 bytes).
#include <gtest/gtest.h>

#include <vector>

#include "standin/host/frame.h"

namespace {

uint8_t byte_of(int x, int y, int c) { return static_cast<uint8_t>(x * 7 + y * 13 + c * 61); }

std::vector<std::vector<uint8_t>> fetched;

void fetch_all(LWInstance, const FilterAccess *a) {
    fetched.clear();
    for (int row = 0; row < a->height; ++row)
        for (int code = LWBUF_RED; code <= LWBUF_ALPHA; ++code) {
            const unsigned char *l = a->getLine(code, row);
            fetched.emplace_back(l, l + a->width);
        }
}

TEST(FrameLines, EveryChannelOfEveryRowAtWidthsAroundTheBlockSize) {
    ImageFilterHandler table{};
    table.process = fetch_all;
    for (int width : {1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 640}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int height = 3;
        std::vector<uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    bytes[(static_cast<std::size_t>(y) * width + x) * 4 + c] = byte_of(x, y, c);
        const standin::Frame in(width, height, bytes);
        standin::Frame out;
        standin::run_pass(table, nullptr, in, out, 0, 0.0);
        ASSERT_EQ(fetched.size(), static_cast<std::size_t>(height) * 4);
        for (int y = 0; y < height; ++y)
            for (int c = 0; c < 4; ++c) {
                std::vector<uint8_t> want(width);
                for (int x = 0; x < width; ++x) want[x] = byte_of(x, y, c);
                EXPECT_EQ(fetched[y * 4 + c], want) << "row " << y << " channel " << c;
            }
    }
}

}  // namespace
