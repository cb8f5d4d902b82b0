// Raw RGBA pipes: whole frames in, every byte out, errors that name the frame.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "standin/frames/raw_pipe.h"

namespace {

using standin::Frame;

// A pipe holding `bytes`, its writing end closed: what a finished ffmpeg leaves.
int pipe_with(const std::string &bytes) {
    // EXPECT is used because ASSERT can't return from a function that yields an int. The bytes are
    // written before anyone reads, so they must fit in the pipe's buffer or the write would block.
    // The caller closes the returned end.
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    return fds[0];
}

TEST(RawPipe, ReadsWholeFramesAndStopsAtAFrameBoundary) {
    std::string bytes;
    // Two 3x2 RGBA frames of 24 bytes each, byte i holding i, so any byte tells its place in the
    // stream.
    for (int i = 0; i < 2 * 3 * 2 * 4; ++i) bytes += static_cast<char>(i);
    const int fd = pipe_with(bytes);
    standin::RawFrameReader in(fd, 3, 2);
    Frame a, b, c;
    ASSERT_TRUE(in.read(a, 10));
    ASSERT_TRUE(in.read(b, 11));
    // Input that ends exactly between frames gives false, not an error.
    EXPECT_FALSE(in.read(c, 12));
    EXPECT_EQ(a.width(), 3);
    EXPECT_EQ(a.pixel(0, 0)[0], 0);
    // The last byte of the second frame: 24 + (1 * 3 + 2) * 4 + 3 = 47.
    EXPECT_EQ(b.pixel(2, 1)[3], 47);
    // Counts the frames delivered: the numbers 10 and 11 passed in don't matter, and the read that
    // met the end adds nothing.
    EXPECT_EQ(in.frames_read(), 2);
    ::close(fd);

    // One frame read into again and again keeps its memory and takes each
    // frame's bytes; a frame of another size is made anew.
    const int fd2 = pipe_with(bytes);
    standin::RawFrameReader again(fd2, 3, 2);
    Frame reused(5, 5);
    ASSERT_TRUE(again.read(reused, 0));
    // Taken after the first read, since that one replaces the 5x5 frame; from then on the size
    // fits and the address must stay.
    const uint8_t *memory = reused.data();
    EXPECT_EQ(reused.width(), 3);
    EXPECT_EQ(reused.pixel(2, 1)[3], 23);
    ASSERT_TRUE(again.read(reused, 1));
    EXPECT_EQ(reused.data(), memory);
    EXPECT_EQ(reused.pixel(0, 0)[0], 24);
    EXPECT_EQ(reused.pixel(2, 1)[3], 47);
    ::close(fd2);
}

TEST(RawPipe, APartialLastFrameIsAnErrorNamingTheFrameAndBytes) {
    // One whole 2x2 frame of 16 bytes, then 5 bytes of the next.
    const int fd = pipe_with(std::string(2 * 2 * 4 + 5, 'x'));
    standin::RawFrameReader in(fd, 2, 2);
    Frame f;
    ASSERT_TRUE(in.read(f, 7));
    try {
        in.read(f, 8);
        FAIL() << "no error";
    } catch (const standin::RawPipeError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("standard input"), std::string::npos) << what;
        EXPECT_NE(what.find("frame 8"), std::string::npos) << what;
        EXPECT_NE(what.find("5 of its 16 bytes"), std::string::npos) << what;
        EXPECT_NE(what.find("--size"), std::string::npos) << what;
    }
    ::close(fd);
}

TEST(RawPipe, AnEarlyEndIsAnErrorWhenTheFrameIsRequired) {
    const int fd = pipe_with(std::string(4, 'x'));
    standin::RawFrameReader in(fd, 1, 1);
    // Four bytes are exactly one 1x1 frame; the next call finds the end and throws where read
    // would return false.
    EXPECT_EQ(in.read_required(0).pixel(0, 0)[0], 'x');
    try {
        in.read_required(1);
        FAIL() << "no error";
    } catch (const standin::RawPipeError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("ended after 1 frames, before frame 1"), std::string::npos) << what;
    }
    ::close(fd);
}

// Writing to a pipe without a reader raises SIGPIPE, which by default ends the process; the catch
// is reached only if that signal doesn't kill it and the failed write becomes an exception.
TEST(RawPipe, AClosedReaderIsAnErrorNotADeath) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    standin::RawFrameWriter out(fds[1]);
    Frame f(4, 4);
    try {
        out.write(f, 3);
        FAIL() << "no error";
    } catch (const standin::RawPipeError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("standard output"), std::string::npos) << what;
        EXPECT_NE(what.find("closed the pipe"), std::string::npos) << what;
        EXPECT_NE(what.find("frame 3"), std::string::npos) << what;
    }
    ::close(fds[1]);
}

TEST(RawPipe, WritesEveryByteOfEveryFrame) {
    // Two 2x1 frames make 16 bytes, which the pipe holds, so the writes finish before anything
    // reads.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    standin::RawFrameWriter out(fds[1]);
    Frame f(2, 1);
    f.fill(1, 2, 3, 4);
    out.write(f, 0);
    out.write(f, 1);
    ::close(fds[1]);
    // Larger than the 16 bytes expected, so surplus output would show in the count.
    char buf[64];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    ::close(fds[0]);
    ASSERT_EQ(n, 16);
    EXPECT_EQ(std::string(buf, 4), std::string("\x01\x02\x03\x04"));
    EXPECT_EQ(out.frames_written(), 2);
}

}  // namespace
