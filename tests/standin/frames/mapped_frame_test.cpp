// Frames seen in place in an input file: the file's bytes wherever the frame
// starts, the read errors for a file too short, and a file cut short under
// the mapping ending the process with a line that says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "standin/frames/mapped_frame.h"
#include "standin/frames/raw_pipe.h"
#include "tests/support/tempdir.h"

namespace {

using standin::MappedFrame;

// A file of `bytes` bytes, byte i holding (i * 7 + i / 251) & 255, so that
// a frame taken from the wrong place shows.
std::string numbered_file(const hudtest::TempDir &dir, std::size_t bytes) {
    std::string text(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 255);
    return dir.write("frames.rgba", text);
}

TEST(MappedFrame, HoldsTheFileBytesWhereverTheFrameStarts) {
    hudtest::TempDir dir;
    const std::string path = numbered_file(dir, 3 * 4096 + 100);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::string bytes = hudtest::TempDir::read(path);
    // Frames of 33x10 (1,320 bytes) on a page, just before the end of one,
    // across pages and at the very end of the file; mapped, and read as a
    // file that cannot be mapped is.
    for (const auto how : {MappedFrame::How::MapOrRead, MappedFrame::How::Read})
        for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096 + 7},
                                         bytes.size() - 1320}) {
            SCOPED_TRACE("offset " + std::to_string(offset) + (how == MappedFrame::How::Read ? ", read" : ""));
            const MappedFrame frame(fd, offset, 3, 33, 10, 0, "standard input", how);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(frame.data()), 1320), bytes.substr(offset, 1320));
        }
    ::close(fd);
}

TEST(MappedFrame, AFileTooShortGivesTheReadErrors) {
    hudtest::TempDir dir;
    const std::string path = numbered_file(dir, 2 * 32 + 10);   // frames of 4x2: two whole, then 10 bytes
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const struct {
        std::size_t offset;
        int frame;
        long before;
        std::string says;
    } cases[] = {
        {64, 2, 2, "standard input: frame 2 is cut short: the input ended after 10 of its 32 bytes"},
        {74, 3, 3, "standard input: the input ended after 3 frames, before frame 3"},
        {1000, 9, 9, "standard input: the input ended after 9 frames, before frame 9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        try {
            MappedFrame frame(fd, c.offset, c.frame, 4, 2, c.before, "standard input");
            ADD_FAILURE() << "no error";
        } catch (const standin::RawPipeError &e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    ::close(fd);
}

TEST(MappedFrameDeathTest, AFileCutUnderTheFrameEndsTheProcessSayingSo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    hudtest::TempDir dir;
    const std::string path = numbered_file(dir, 4 * 4096);
    EXPECT_EXIT(
        {
            const int fd = ::open(path.c_str(), O_RDONLY);
            const MappedFrame frame(fd, 0, 5, 64, 64, 5, "standard input");   // all four pages
            if (::truncate(path.c_str(), 4096) != 0) std::_Exit(3);
            volatile unsigned sum = 0;
            for (std::size_t i = 0; i < 4 * 4096; i += 64) sum = sum + frame.data()[i];
            std::_Exit(4);   // not reached: the third page is gone
        },
        ::testing::ExitedWithCode(1),
        "hud: standard input: the input file was cut short while the render read it \\(it now holds 4096 bytes; "
        "a frame is 16384 bytes\\); give the whole file again");
}

// Once no frame is mapped, a bus error is not the input's: it ends the
// process by the signal, as without the frame's handler.
TEST(MappedFrameDeathTest, ABusErrorWithNoFrameMappedIsLeftAsItIs) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    hudtest::TempDir dir;
    const std::string path = numbered_file(dir, 4096);
    EXPECT_EXIT(
        {
            const int fd = ::open(path.c_str(), O_RDONLY);
            { const MappedFrame frame(fd, 0, 0, 32, 32, 0, "standard input"); }
            std::raise(SIGBUS);
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
