// Input files: what is not a regular file is refused without blocking, and
// reads are bounded.
#include "standin/frames/input_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/tempdir.h"

namespace standin {
namespace {

// Turns the outcome of a whole-file read into text: the message of the InputFileError it throws,
// or an empty string if it succeeds. Any other exception passes through and fails the calling
// test. The default limit is 1 MiB.
std::string refusal(const std::string &path, std::uintmax_t max = 1 << 20) {
    try {
        read_regular_file(path, "scene", max);
    } catch (const InputFileError &e) {
        return e.what();
    }
    return "";
}

// The same for reading only the start of a file; the refusals tested depend on what the path is,
// not on the 100 bytes.
std::string start_refusal(const std::string &path) {
    try {
        read_regular_file_start(path, "scene", 100);
    } catch (const InputFileError &e) {
        return e.what();
    }
    return "";
}

// The same for the check that returns no content.
std::string check_refusal(const std::string &path) {
    try {
        check_regular_file(path, "scene");
    } catch (const InputFileError &e) {
        return e.what();
    }
    return "";
}

// Nothing ever writes to this FIFO, so an ordinary blocking open for reading would wait forever
// and hang the test instead of failing it.
TEST(InputFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
    hudtest::TempDir dir;
    const std::string fifo = dir.path().string() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.path().string() + "/link";
    // The link leads to the FIFO: the message must name the link's path but describe its target.
    std::filesystem::create_symlink(fifo, link);
    struct Case {
        std::string path;
        std::string says;
    } cases[] = {
        {fifo, "is a named pipe (FIFO), not a regular file"},
        {link, "is a named pipe (FIFO), not a regular file"},
        {"/dev/zero", "is a character device, not a regular file"},
        {dir.path().string(), "is a folder"},
        {dir.path().string() + "/absent", "cannot open it: No such file or directory"},
    };
    // All three entry points must refuse each path with the same words.
    for (const Case &c : cases) {
        const std::string read_said = refusal(c.path);
        EXPECT_NE(read_said.find("scene " + c.path + ": " + c.says), std::string::npos) << read_said;
        const std::string check_said = check_refusal(c.path);
        EXPECT_NE(check_said.find("scene " + c.path + ": " + c.says), std::string::npos) << check_said;
        const std::string start_said = start_refusal(c.path);
        EXPECT_NE(start_said.find("scene " + c.path + ": " + c.says), std::string::npos) << start_said;
    }
}

TEST(InputFile, ReadsTheWholeFileWithinItsBound) {
    hudtest::TempDir dir;
    const std::string path = dir.path().string() + "/scene.json";
    const std::string text(10000, 'x');
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_EQ(read_regular_file(path, "scene", 10000), text);
    EXPECT_EQ(read_regular_file(path, "scene", 1 << 20), text);
    EXPECT_NO_THROW(check_regular_file(path, "scene"));
    // The limit is inclusive: 10000 bytes pass with a limit of 10000, and are refused with 9999.
    const std::string said = refusal(path, 9999);
    EXPECT_NE(said.find("has 10000 bytes, more than the 9999"), std::string::npos) << said;

    // An empty file is valid input and gives an empty string, not an error.
    const std::string empty = dir.path().string() + "/empty";
    std::ofstream(empty, std::ios::binary).close();
    EXPECT_EQ(read_regular_file(empty, "scene", 10), "");
}

// The start of a file: a longer file cut, a shorter one whole.
TEST(InputFile, ReadsTheStartOfAFile) {
    hudtest::TempDir dir;
    // The file has 5004 bytes, so a cut at 4096 leaves only the letter a, and the tail shows that
    // the larger limit reaches the end.
    const std::string path = dir.write("settings.hud", std::string(5000, 'a') + "tail");
    EXPECT_EQ(read_regular_file_start(path, "HUD file", 4096), std::string(4096, 'a'));
    EXPECT_EQ(read_regular_file_start(path, "HUD file", 1 << 20), std::string(5000, 'a') + "tail");
    EXPECT_EQ(read_regular_file_start(path, "HUD file", 0), "");
}

// A descriptor the caller opened is read from where it stands, and checked.
TEST(InputFile, ReadsADescriptorItWasGiven) {
    hudtest::TempDir dir;
    const std::string path = dir.write("buffer.bin", "0123456789");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_regular_descriptor(fd, path, "buffer", 10), "0123456789");
    ::close(fd);
    // Opening a folder read-only succeeds, so the refusal has to come from examining the
    // descriptor. The name "where" is no real path; it only appears in the message.
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    try {
        read_regular_descriptor(folder, "where", "buffer", 10);
        // ADD_FAILURE lets the test go on to close the descriptor, where FAIL would return at
        // once.
        ADD_FAILURE() << "a folder was read";
    } catch (const InputFileError &e) {
        EXPECT_NE(std::string(e.what()).find("buffer where: is a folder"), std::string::npos) << e.what();
    }
    ::close(folder);
}

}  // namespace
}  // namespace standin
