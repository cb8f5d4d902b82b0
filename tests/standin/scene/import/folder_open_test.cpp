// Files a .gltf names, opened only inside its folder: paths that stay in
// it open, paths that lead out fail as they are opened (with openat2 and
// with the walk used where the kernel lacks it), and a link swapped in after
// the glTF reader's check of the name is refused when the file is read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "standin/scene/import/folder_open.h"
#include "standin/scene/import/gltf_files.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// A glTF file's folder `shot` with a buffer, a sub-folder, links that stay
// in it and links that lead out; beside it a private file.
struct ShotFolder {
    hudtest::TempDir dir;
    std::string folder = dir.file("shot");

    ShotFolder() {
        dir.write("private.bin", "PRIVATE");
        fs::create_directory(folder);
        dir.write("shot/shot.bin", "BUFFER");
        fs::create_directory(dir.file("shot/parts"));
        dir.write("shot/parts/part.bin", "PART");
        fs::create_symlink("../shot.bin", dir.file("shot/parts/inside.link"));
        fs::create_symlink("../private.bin", dir.file("shot/out.link"));
        fs::create_symlink(dir.file("private.bin"), dir.file("shot/absolute.link"));
        fs::create_directory_symlink("..", dir.file("shot/up"));
    }
};

std::string read_all(int fd) {
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    return text;
}

struct PretendNoOpenat2 {
    explicit PretendNoOpenat2(bool pretend) { standin::pretend_no_openat2_for_tests(pretend); }
    ~PretendNoOpenat2() { standin::pretend_no_openat2_for_tests(false); }
};

TEST(FolderOpen, OpensOnlyWhatLiesInsideTheFolder) {
    ShotFolder shot;
    struct Case {
        const char *path;
        std::string opens;      // the file's text, or empty when the open fails
        int error;              // with openat2
        int error_walked;       // with the walk of components
    } cases[] = {
        {"shot.bin", "BUFFER", 0, 0},
        {"./parts/part.bin", "PART", 0, 0},
        {"parts/../shot.bin", "BUFFER", 0, 0},
        {"parts/inside.link", "BUFFER", 0, ELOOP},     // the walk follows no link at all
        {"out.link", "", EXDEV, ELOOP},
        {"absolute.link", "", EXDEV, ELOOP},
        {"up/private.bin", "", EXDEV, ELOOP},
        {"../private.bin", "", EXDEV, EXDEV},
        {"parts/../../private.bin", "", EXDEV, EXDEV},
        {"missing.bin", "", ENOENT, ENOENT},
    };
    const std::string absolute = shot.dir.file("private.bin");
    for (bool walked : {false, true}) {
        PretendNoOpenat2 pretend(walked);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.path) + (walked ? ", walked" : ", openat2"));
            const standin::FolderOpen opened = standin::open_in_folder(shot.folder, c.path);
            const int expected = walked ? c.error_walked : c.error;
            EXPECT_EQ(opened.error, expected) << std::strerror(opened.error);
            if (opened.fd < 0) continue;
            EXPECT_EQ(expected, 0);
            EXPECT_EQ(read_all(opened.fd), c.opens);
            ::close(opened.fd);
        }
        const standin::FolderOpen opened = standin::open_in_folder(shot.folder, absolute);
        EXPECT_EQ(opened.fd, -1);
        EXPECT_EQ(opened.error, EXDEV) << std::strerror(opened.error);
    }
}

// The reader asks whether a file is there (the name is checked then), and
// reads it later: a link put in its place between the two leads nowhere.
TEST(FolderOpen, ALinkSwappedInAfterTheCheckIsRefusedWhenRead) {
    for (bool walked : {false, true}) {
        SCOPED_TRACE(walked ? "walked" : "openat2");
        PretendNoOpenat2 pretend(walked);
        ShotFolder shot;
        standin::GltfFileAccess access;
        access.folder = shot.folder;
        access.file = shot.folder + "/shot.gltf";
        const tinygltf::FsCallbacks fs_calls = access.callbacks();
        const std::string path = shot.folder + "/shot.bin";
        ASSERT_TRUE(fs_calls.FileExists(path, fs_calls.user_data));
        EXPECT_TRUE(access.refusal.empty()) << access.refusal;

        fs::remove(path);
        fs::create_symlink("../private.bin", path);
        std::vector<unsigned char> bytes;
        std::string err;
        EXPECT_FALSE(fs_calls.ReadWholeFile(&bytes, &err, path, fs_calls.user_data));
        EXPECT_TRUE(bytes.empty());
        EXPECT_NE(err.find("\"shot.bin\" is not read: it leads"), std::string::npos) << err;
        EXPECT_NE(access.refusal.find(access.file + ": \"shot.bin\" is not read"), std::string::npos) << access.refusal;
    }
}

// What passes the check reads as before, from the descriptor opened inside.
TEST(FolderOpen, AFileInsideReadsThroughTheCallbacks) {
    ShotFolder shot;
    standin::GltfFileAccess access;
    access.folder = shot.folder;
    access.file = shot.folder + "/shot.gltf";
    const tinygltf::FsCallbacks fs_calls = access.callbacks();
    std::vector<unsigned char> bytes;
    std::string err;
    ASSERT_TRUE(fs_calls.ReadWholeFile(&bytes, &err, shot.folder + "/parts/inside.link", fs_calls.user_data)) << err;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "BUFFER");
    EXPECT_FALSE(fs_calls.ReadWholeFile(&bytes, &err, shot.folder + "/missing.bin", fs_calls.user_data));
    EXPECT_NE(err.find("file " + shot.folder + "/missing.bin: cannot open it: No such file or directory"),
              std::string::npos)
        << err;
}

}  // namespace
