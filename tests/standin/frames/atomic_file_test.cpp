// Files written through a temporary and a rename in folders that other local
// users share: temporaries made exclusively under names no one can guess,
// symbolic links written through only when they are the writer's, read-only
// files refused, and what a write replaces keeping its mode.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "standin/frames/atomic_file.h"
#include "standin/frames/checked_store.h"
#include "standin/frames/image_io.h"
#include "standin/host/frame.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;     // nobody: another local user

mode_t mode_of(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs `write` in a child process as another user (when this one is root)
// and returns "" when it went through, else the FileError's text.
std::string as_other_user(const std::function<void()> &write) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
                                 ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0))
            ::_exit(3);
        std::string answer;
        try {
            write();
        } catch (const standin::FileError &e) {
            answer = e.what();
        }
        (void)!::write(pipe_fds[1], answer.data(), answer.size());
        ::_exit(answer.empty() ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 3) return "the child could not become another user";
    return answer;
}

std::string write_error(const std::string &path, const std::string &bytes) {
    try {
        standin::write_file_atomically(path, bytes);
    } catch (const standin::FileError &e) {
        return e.what();
    }
    return "";
}

// Entries of a folder that are temporaries.
std::set<std::string> temporaries_in(const fs::path &folder) {
    std::set<std::string> found;
    for (const std::string &name : hudtest::TempDir::names_in(folder.string()))
        if (name.find(".tmp-") != std::string::npos) found.insert(name);
    return found;
}

TEST(TemporaryFile, NamesAreNewFilesThatNoOneCanGuess) {
    hudtest::TempDir dir;
    const std::string path = dir.file("frame.0001.png");
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        const standin::TemporaryFile t = standin::create_temporary_for(path);
        ASSERT_GE(t.fd, 0);
        ::close(t.fd);
        names.insert(fs::path(t.name).filename().string());
    }
    EXPECT_EQ(names.size(), 20u);
    // Two in a row differ in more than a counter's last digits.
    const std::string prefix = ".frame.0001.png.tmp-" + std::to_string(::getpid()) + "-";
    for (const std::string &n : names) ASSERT_EQ(n.rfind(prefix, 0), 0u) << n;
    std::set<std::string> leading;
    for (const std::string &n : names) leading.insert(n.substr(prefix.size(), 3));
    EXPECT_GT(leading.size(), 10u);
}

// The old names were the process id and a counter from 0: links planted
// under every one of them lead nowhere but to themselves now.
TEST(TemporaryFile, PlantedLinksUnderPredictableNamesAreNeverFollowed) {
    hudtest::TempDir dir;
    const std::string victim = dir.write("victim", "private");
    for (int n = 0; n < 64; ++n)
        fs::create_symlink(victim, dir.file(".f.png.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n)));

    standin::write_image(dir.file("f.png"), standin::Frame(4, 4));
    EXPECT_EQ(hudtest::TempDir::read(victim), "private");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file("f.png"))));
    EXPECT_EQ(standin::read_image(dir.file("f.png")).width(), 4);
    EXPECT_EQ(temporaries_in(dir.path()).size(), 64u);      // the links, as they were

    // A temporary's name swapped for a link under the writer is not followed.
    fs::create_symlink(victim, dir.file("swapped"));
    EXPECT_NE(standin::store_checked(dir.file("swapped"), "PNG", 3), "");
    EXPECT_EQ(hudtest::TempDir::read(victim), "private");
}

// The final name a render writes is replaced, never followed: a link another
// user planted there becomes the frame and its target stays as it was.
TEST(TemporaryFile, ALinkUnderAFrameNameIsReplacedNotFollowed) {
    hudtest::TempDir dir;
    const std::string victim = dir.write("victim", "private");
    fs::create_symlink(victim, dir.file("f.png"));
    standin::write_image(dir.file("f.png"), standin::Frame(2, 2));
    EXPECT_EQ(hudtest::TempDir::read(victim), "private");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file("f.png"))));
}

struct WriteCase {
    const char *name;
    // Makes the files; returns the path written.
    std::function<std::string(const hudtest::TempDir &)> setup;
    bool other_user;            // written by another user than the files'
    const char *refusal;        // part of the FileError, or "" when it goes through
    // Checks the files afterwards.
    std::function<void(const hudtest::TempDir &)> check;
};

TEST(WriteFileAtomically, HostileAndSharedFiles) {
    const bool root = ::geteuid() == 0;
    const std::vector<WriteCase> cases = {
        {"a new file gets the umask's mode",
         [](const hudtest::TempDir &d) { return d.file("new.json"); }, false, "",
         [](const hudtest::TempDir &d) {
             const mode_t mask = ::umask(0);
             ::umask(mask);
             EXPECT_EQ(mode_of(d.file("new.json")), 0666 & ~mask);
         }},
        {"a replaced file keeps its mode",
         [](const hudtest::TempDir &d) {
             const std::string p = d.write("s.json", "old");
             fs::permissions(p, fs::perms(0640));
             return p;
         },
         false, "", [](const hudtest::TempDir &d) { EXPECT_EQ(mode_of(d.file("s.json")), 0640u); }},
        {"a link of the writer's is written through, in the target's folder",
         [](const hudtest::TempDir &d) {
             fs::create_directory(d.file("shared"));
             fs::create_directory(d.file("mine"));
             const std::string t = d.write("shared/s.json", "old");
             fs::permissions(t, fs::perms(0664));
             fs::create_symlink("../shared/s.json", d.file("mine/s.json"));
             return d.file("mine/s.json");
         },
         false, "",
         [](const hudtest::TempDir &d) {
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d.file("mine/s.json"))));
             EXPECT_EQ(hudtest::TempDir::read(d.file("shared/s.json")), "new");
             EXPECT_EQ(mode_of(d.file("shared/s.json")), 0664u);
             EXPECT_EQ(hudtest::TempDir::names_in(d.file("mine")), std::vector<std::string>{"s.json"});
             EXPECT_EQ(hudtest::TempDir::names_in(d.file("shared")), std::vector<std::string>{"s.json"});
         }},
        {"a chain of links, the last one dangling, makes the file at its end",
         [](const hudtest::TempDir &d) {
             fs::create_symlink("b.json", d.file("a.json"));
             fs::create_symlink(d.file("c.json"), d.file("b.json"));
             return d.file("a.json");
         },
         false, "",
         [](const hudtest::TempDir &d) {
             EXPECT_EQ(hudtest::TempDir::read(d.file("c.json")), "new");
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d.file("a.json"))));
         }},
        {"a loop of links",
         [](const hudtest::TempDir &d) {
             fs::create_symlink("b.json", d.file("a.json"));
             fs::create_symlink("a.json", d.file("b.json"));
             return d.file("a.json");
         },
         false, "too many levels of symbolic links", nullptr},
        {"a folder",
         [](const hudtest::TempDir &d) {
             fs::create_directory(d.file("dir.json"));
             return d.file("dir.json");
         },
         false, "is not a regular file", nullptr},
        {"a folder that is not there",
         [](const hudtest::TempDir &d) { return d.file("none/s.json"); }, false, "check that its folder exists",
         nullptr},
        {"a read-only file of the writer's own",
         [](const hudtest::TempDir &d) {
             const std::string p = d.write("ro.json", "old");
             fs::permissions(p, fs::perms(0444));
             ::chown(p.c_str(), kOtherUser, kOtherUser);
             ::chmod(d.path().c_str(), 0777);
             return p;
         },
         true, "(mode 0444)",
         [](const hudtest::TempDir &d) {
             EXPECT_EQ(hudtest::TempDir::read(d.file("ro.json")), "old");
             EXPECT_EQ(mode_of(d.file("ro.json")), 0444u);
         }},
        {"another user's file in a shared folder",
         [](const hudtest::TempDir &d) {
             const std::string p = d.write("theirs.json", "old");
             fs::permissions(p, fs::perms(0644));
             ::chmod(d.path().c_str(), 01777);
             return p;
         },
         true, "Permission denied",
         [](const hudtest::TempDir &d) {
             EXPECT_EQ(hudtest::TempDir::read(d.file("theirs.json")), "old");
             EXPECT_TRUE(temporaries_in(d.path()).empty());
         }},
        {"another user's link planted in a shared folder",
         [root](const hudtest::TempDir &d) {
             const std::string victim = d.write("private/victim", "private");
             ::chmod(d.path().c_str(), 01777);
             fs::create_symlink(victim, d.file("s.json"));
             if (root) ::lchown(d.file("s.json").c_str(), kOtherUser, kOtherUser);
             return d.file("s.json");
         },
         false, "is a symbolic link of another user",
         [](const hudtest::TempDir &d) {
             EXPECT_EQ(hudtest::TempDir::read(d.file("private/victim")), "private");
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d.file("s.json"))));
         }},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        const bool needs_root = c.other_user || std::string(c.name).find("link planted") != std::string::npos;
        if (needs_root && !root) continue;      // another user is there only for root to become
        hudtest::TempDir dir;
        const std::string path = c.setup(dir);
        const std::string error = c.other_user ? as_other_user([&] { standin::write_file_atomically(path, "new"); })
                                               : write_error(path, "new");
        if (*c.refusal) {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            EXPECT_NE(error.find(path), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
            if (error.empty() && fs::is_regular_file(path)) {
                EXPECT_EQ(hudtest::TempDir::read(path), "new");
            }
        }
        if (c.check) c.check(dir);
        EXPECT_TRUE(temporaries_in(dir.path()).empty());
    }
}

// check_replaceable answers before any work as the write would at its end.
TEST(WriteFileAtomically, ReplaceableIsCheckedBeforehand) {
    hudtest::TempDir dir;
    EXPECT_NO_THROW(standin::check_replaceable(dir.file("new.json")));
    fs::create_directory(dir.file("folder"));
    EXPECT_THROW(standin::check_replaceable(dir.file("folder")), standin::FileError);
    EXPECT_THROW(standin::check_replaceable(dir.file("none/new.json")), standin::FileError);
    if (::geteuid() != 0) return;
    const std::string p = dir.write("ro.json", "old");
    ::chmod(dir.path().c_str(), 0755);
    ::chown(p.c_str(), kOtherUser, kOtherUser);
    fs::permissions(p, fs::perms(0444));
    EXPECT_NE(as_other_user([&] { standin::check_replaceable(p); }).find("(mode 0444)"), std::string::npos);
    // A file the user may write in a folder they may not write in.
    const std::string in_closed = dir.write("closed/open.json", "old");
    ::chown(in_closed.c_str(), kOtherUser, kOtherUser);
    ::chmod(dir.file("closed").c_str(), 0755);
    EXPECT_NE(as_other_user([&] { standin::check_replaceable(in_closed); }).find("cannot write in its folder"),
              std::string::npos);
    // Root may write any file, and the file keeps its mode and owner.
    standin::write_file_atomically(p, "root's");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(st.st_uid, kOtherUser);
}

}  // namespace
