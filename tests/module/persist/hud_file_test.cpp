// HUD files: savehud and loadhud behind a fake file button and a fake
// message service, in a scratch directory.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/lwpanel.h"
#include "module/persist/test_records.h"
#include "persist/hud_file.h"
#include "persist/settings_line.h"
#include "shell/services.h"

namespace {

namespace fs = std::filesystem;
using ovra::hudinst;
using persisttest::distinct;
using persisttest::fresh;

using Lines = std::pair<std::string, std::string>;
const Lines save_error{"Nope - Your save didn't work...", "(Because you clicked CANCEL? Gulp!)"};
const Lines load_error{"Nope - Load didn't work...", "(Because you clicked CANCEL? Hope so!)"};

std::vector<Lines> reported;
void collect(const char *a, const char *b) { reported.emplace_back(a, b); }
void unexpected(const char *a, const char *b) { reported.emplace_back(std::string("not an error: ") + a, b); }
const MessageFuncs fake_messages{unexpected, collect, unexpected};

// A file button whose value is a set name. By default it hands the name over
// as a host should, cut to fit and zero-terminated; `terminate` false fills
// the buffer with the name's bytes and no terminator.
struct FakeButton {
    LWControl control{nullptr, get, nullptr, nullptr};
    std::string name;
    bool terminate = true;
    int buffer_length = -1;
    bool buffer_was_zero = false;

    explicit FakeButton(std::string n) : name(std::move(n)) {}

    static void get(LWControl *c, int attribute, LWValue *value) {
        auto *self = reinterpret_cast<FakeButton *>(c);
        if (attribute != CTL_VALUE || value->type != LWT_STRING) return;
        const LWValString &s = value->str;
        self->buffer_length = s.bufLen;
        self->buffer_was_zero = true;
        for (int i = 0; i < s.bufLen; ++i) self->buffer_was_zero = self->buffer_was_zero && s.buf[i] == 0;
        if (self->terminate) {
            const std::size_t n = std::min<std::size_t>(self->name.size(), s.bufLen - 1);
            std::memcpy(s.buf, self->name.data(), n);
            s.buf[n] = 0;
        } else {
            std::memcpy(s.buf, self->name.data(), std::min<std::size_t>(self->name.size(), s.bufLen));
        }
    }
};
static_assert(std::is_standard_layout_v<FakeButton>);

std::string file_bytes(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path &p, const std::string &bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string formatted(const hudinst &r) {
    ovra::settings_buffer buf;
    ovra::format_line(r, buf);
    return std::string(buf, sizeof buf);
}

class HudFile : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("ovra-persist-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_messages_ = ovra::message;
        ovra::message = &fake_messages;
        reported.clear();
        context_.inst = &record_;
        record_ = distinct();
    }
    void TearDown() override {
        ovra::message = old_messages_;
        fs::remove_all(dir_);
    }

    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
        return names;
    }

    int save(FakeButton &b) { return ovra::savehud(&b.control, &context_); }
    int load(FakeButton &b) { return ovra::loadhud(&b.control, &context_); }

    fs::path dir_;
    const MessageFuncs *old_messages_ = nullptr;
    hudinst record_{};
    ovra::hudpanel context_{nullptr, nullptr, nullptr};
};

TEST_F(HudFile, SavedFileIsTheWholeBufferAndLoadsBack) {
    FakeButton b((dir_ / "a.hud").string());
    EXPECT_EQ(save(b), 1);
    EXPECT_EQ(b.buffer_length, 128);
    EXPECT_TRUE(b.buffer_was_zero);
    EXPECT_EQ(file_bytes(dir_ / "a.hud"), formatted(distinct()));
    EXPECT_EQ(entries(), std::set<std::string>{"a.hud"});

    record_ = fresh();
    record_.blink_phase[1] = 1;
    EXPECT_EQ(load(b), 1);
    persisttest::expect_same_saved_fields(record_, distinct());
    EXPECT_EQ(record_.blink_phase[0], -1);
    EXPECT_EQ(record_.blink_phase[1], 1);
    EXPECT_TRUE(reported.empty());
}

TEST_F(HudFile, SavingReplacesAnExistingFileWhole) {
    write_bytes(dir_ / "a.hud", std::string(10000, '9'));
    FakeButton b((dir_ / "a.hud").string());
    EXPECT_EQ(save(b), 1);
    EXPECT_EQ(file_bytes(dir_ / "a.hud"), formatted(distinct()));
    EXPECT_EQ(entries(), std::set<std::string>{"a.hud"});
    EXPECT_TRUE(reported.empty());
}

TEST_F(HudFile, ACancelledRequesterFailsCleanly) {
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_);
    FakeButton b("");
    const int saved = save(b);
    const int loaded = load(b);
    fs::current_path(cwd);

    EXPECT_EQ(saved, 0);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(reported, (std::vector<Lines>{save_error, load_error}));
    EXPECT_TRUE(entries().empty());
    persisttest::expect_same_saved_fields(record_, distinct());
}

TEST_F(HudFile, NamesThatFillTheBufferAreRefusedNeverCut) {
    const std::string prefix = (dir_ / "").string();
    struct Case {
        const char *what;
        std::size_t length;
        bool terminate;
    };
    const Case cases[] = {
        {"128 bytes without a terminator", 128, false},
        {"a longer name without a terminator", 300, false},
        {"127 characters, all the buffer holds", 127, true},
        {"a longer name the host cut to fit", 300, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(prefix.size(), 100u);
        FakeButton b(prefix + std::string(c.length - prefix.size(), 'n'));
        b.terminate = c.terminate;
        reported.clear();
        EXPECT_EQ(save(b), 0);
        EXPECT_EQ(load(b), 0);
        EXPECT_EQ(reported, (std::vector<Lines>{save_error, load_error}));
        EXPECT_TRUE(entries().empty());
        persisttest::expect_same_saved_fields(record_, distinct());
    }

    // The longest name taken: 126 characters and the terminator.
    const std::string name = prefix + std::string(126 - prefix.size(), 'n');
    FakeButton b(name);
    reported.clear();
    EXPECT_EQ(save(b), 1);
    record_ = fresh();
    EXPECT_EQ(load(b), 1);
    persisttest::expect_same_saved_fields(record_, distinct());
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(entries(), std::set<std::string>{fs::path(name).filename().string()});
}

TEST_F(HudFile, ReplacingKeepsTheFilesPermissionsAndLinks) {
    write_bytes(dir_ / "private.hud", "old");
    fs::permissions(dir_ / "private.hud", fs::perms::owner_read | fs::perms::owner_write);
    FakeButton b((dir_ / "private.hud").string());
    EXPECT_EQ(save(b), 1);
    EXPECT_EQ(fs::status(dir_ / "private.hud").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    // Saving through a symbolic link replaces the file it leads to.
    fs::create_directory(dir_ / "real");
    write_bytes(dir_ / "real" / "a.hud", "old");
    fs::create_symlink(dir_ / "real" / "a.hud", dir_ / "link.hud");
    FakeButton link((dir_ / "link.hud").string());
    EXPECT_EQ(save(link), 1);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.hud"));
    EXPECT_EQ(file_bytes(dir_ / "real" / "a.hud"), formatted(distinct()));
    EXPECT_EQ(entries(), (std::set<std::string>{"link.hud", "private.hud", "real"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);
    EXPECT_TRUE(reported.empty());
}

TEST_F(HudFile, SaveFailuresReportAndLeaveNothingBehind) {
    fs::create_directory(dir_ / "taken");
    const std::string cases[] = {
        (dir_ / "missing" / "a.hud").string(),   // a directory that does not exist
        "/proc/ovra-persist-test.hud",           // a file system that takes no new files
        (dir_ / "taken").string(),               // an existing directory
    };
    for (const auto &name : cases) {
        SCOPED_TRACE(name);
        reported.clear();
        FakeButton b(name);
        EXPECT_EQ(save(b), 0);
        EXPECT_EQ(reported, std::vector<Lines>{save_error});
        EXPECT_EQ(entries(), std::set<std::string>{"taken"});
        EXPECT_TRUE(fs::is_empty(dir_ / "taken"));
    }
}

TEST_F(HudFile, AFailedWriteKeepsTheOldFile) {
    const std::string old(4096, '7');
    write_bytes(dir_ / "a.hud", old);

    // Files may grow to 1000 bytes only: the write of the new 4096 fails.
    rlimit saved_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_limit;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    FakeButton b((dir_ / "a.hud").string());
    const int result = save(b);
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(reported, std::vector<Lines>{save_error});
    EXPECT_EQ(file_bytes(dir_ / "a.hud"), old);
    EXPECT_EQ(entries(), std::set<std::string>{"a.hud"});
}

// A save killed while it writes (here by going over a file size limit, whose
// signal ends the process) leaves its temporary, named for its process. The
// next save neither takes it for its own nor leaves it: its process is gone.
TEST_F(HudFile, AKilledSaveLeavesATemporaryOfItsProcessThatTheNextSaveRemoves) {
    const std::string old(4096, '7');
    write_bytes(dir_ / "a.hud", old);
    FakeButton b((dir_ / "a.hud").string());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit small{1000, 1000};
        std::signal(SIGXFSZ, SIG_DFL);
        setrlimit(RLIMIT_FSIZE, &small);
        save(b);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;

    const std::string prefix = ".a.hud.tmp-" + std::to_string(child) + "-";
    std::string leftover;
    for (const auto &name : entries())
        if (name.rfind(prefix, 0) == 0) leftover = name;
    ASSERT_FALSE(leftover.empty()) << "no temporary of process " << child;
    EXPECT_EQ(entries(), (std::set<std::string>{"a.hud", leftover}));
    EXPECT_EQ(file_bytes(dir_ / leftover).size(), 1000u);
    EXPECT_EQ(file_bytes(dir_ / "a.hud"), old);

    EXPECT_EQ(save(b), 1);
    EXPECT_EQ(file_bytes(dir_ / "a.hud"), formatted(distinct()));
    EXPECT_EQ(entries(), std::set<std::string>{"a.hud"});
    EXPECT_TRUE(reported.empty());
}

// Temporaries a save did not make stay as they are: those of a process that
// runs (a save under way), those of this process's id (left by an earlier
// process that had it), other files that only look alike, and those of
// other files.
TEST_F(HudFile, ASaveTouchesNoTemporaryButItsOwnAndTheDeadOnes) {
    const std::string self = std::to_string(getpid());
    std::set<std::string> kept = {
        ".a.hud.tmp-1-0",                   // process 1 always runs
        ".a.hud.tmp-" + self + "-x",        // not a temporary's name
        ".a.hud.tmp--0",
        ".b.hud.tmp-999999-0",              // another file's
        "a.hud.tmp0",                       // the names of earlier versions
    };
    // This process's own numbers from 0 on, as a killed process with the same
    // id would have left them: the save takes a number none of them has.
    for (int n = 0; n < 200; ++n) kept.insert(".a.hud.tmp-" + self + "-" + std::to_string(n));
    for (const auto &name : kept) write_bytes(dir_ / name, "left " + name);

    FakeButton b((dir_ / "a.hud").string());
    EXPECT_EQ(save(b), 1);
    EXPECT_EQ(file_bytes(dir_ / "a.hud"), formatted(distinct()));
    std::set<std::string> expected = kept;
    expected.insert("a.hud");
    EXPECT_EQ(entries(), expected);
    for (const auto &name : kept) EXPECT_EQ(file_bytes(dir_ / name), "left " + name) << name;
    EXPECT_TRUE(reported.empty());
}

TEST_F(HudFile, LoadFailuresReportAndLeaveTheRecord) {
    fs::create_directory(dir_ / "folder");
    ASSERT_EQ(::mkfifo((dir_ / "pipe.hud").c_str(), 0600), 0);
    // A named pipe without a writer would block the open for good, a device
    // would be read as a file: both are refused before a byte is read. The
    // alarm ends this test should one block.
    ::alarm(60);
    for (const auto &name : {dir_ / "missing.hud", dir_ / "folder", dir_ / "pipe.hud", fs::path("/dev/zero")}) {
        SCOPED_TRACE(name);
        reported.clear();
        FakeButton b(name.string());
        EXPECT_EQ(load(b), 0);
        EXPECT_EQ(reported, std::vector<Lines>{load_error});
        persisttest::expect_same_saved_fields(record_, distinct());
    }
    ::alarm(0);
}

TEST_F(HudFile, LoadReadsAtMostTheFirst4096Bytes) {
    // An empty file loads nothing, not even its first field, and says nothing.
    write_bytes(dir_ / "empty.hud", "");
    FakeButton empty((dir_ / "empty.hud").string());
    EXPECT_EQ(load(empty), 1);
    persisttest::expect_same_saved_fields(record_, distinct());

    // A short file loads its values.
    write_bytes(dir_ / "short.hud", "5 4 2");
    FakeButton short_file((dir_ / "short.hud").string());
    EXPECT_EQ(load(short_file), 1);
    EXPECT_EQ(record_.rgbmix, 5);
    EXPECT_EQ(record_.pixel, 4);
    EXPECT_EQ(record_.digits, 2);
    EXPECT_EQ(record_.hz_item, distinct().hz_item);

    // The last value's digits run past the 4096th byte: only those before it count.
    std::string text;
    for (int i = 0; i < 230; ++i) text += "3 ";
    text += std::string(4094 - text.size(), ' ') + "42" + "17 99 99";
    write_bytes(dir_ / "long.hud", text);
    FakeButton long_file((dir_ / "long.hud").string());
    EXPECT_EQ(load(long_file), 1);
    EXPECT_EQ(record_.toalpha, 3);
    EXPECT_EQ(record_.basesize, 42);
    EXPECT_TRUE(reported.empty());
}

// In a folder other users share, a link another user planted under the
// name is not followed (the file it leads to stays as it was), and a file
// the saver may not write is not replaced.
TEST_F(HudFile, ASaveFollowsNoOtherUsersLinkAndReplacesNoReadOnlyFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user is there only for root to become";
    write_bytes(dir_ / "victim", "private");
    ::chmod(dir_.c_str(), 01777);
    fs::create_symlink(dir_ / "victim", dir_ / "planted.hud");
    ASSERT_EQ(::lchown((dir_ / "planted.hud").c_str(), 65534, 65534), 0);
    FakeButton planted((dir_ / "planted.hud").string());
    EXPECT_EQ(save(planted), 0);
    EXPECT_EQ(file_bytes(dir_ / "victim"), "private");
    EXPECT_EQ(reported, std::vector<Lines>{save_error});

    // The other user's save goes through a link of their own, and does not
    // replace their own file made read-only.
    write_bytes(dir_ / "theirs.hud", "theirs");
    write_bytes(dir_ / "read-only.hud", "kept");
    fs::create_symlink(dir_ / "theirs.hud", dir_ / "own-link.hud");
    for (const char *name : {"theirs.hud", "read-only.hud", "own-link.hud"})
        ASSERT_EQ(::lchown((dir_ / name).c_str(), 65534, 65534), 0);
    ::chmod((dir_ / "read-only.hud").c_str(), 0444);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        FakeButton mine((dir_ / "own-link.hud").string());
        FakeButton read_only((dir_ / "read-only.hud").string());
        const int through = save(mine), replaced = save(read_only);
        ::_exit(through == 1 && replaced == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(file_bytes(dir_ / "theirs.hud").size(), 4096u);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "own-link.hud")));
    EXPECT_EQ(file_bytes(dir_ / "read-only.hud"), "kept");
    EXPECT_EQ(file_bytes(dir_ / "victim"), "private");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "planted.hud")));
}

TEST_F(HudFile, AMissingControlOrContextFailsCleanly) {
    FakeButton b((dir_ / "a.hud").string());
    EXPECT_EQ(ovra::savehud(nullptr, &context_), 0);
    EXPECT_EQ(ovra::savehud(&b.control, nullptr), 0);
    EXPECT_EQ(ovra::loadhud(nullptr, &context_), 0);
    EXPECT_EQ(ovra::loadhud(&b.control, nullptr), 0);
    EXPECT_EQ(reported, (std::vector<Lines>{save_error, save_error, load_error, load_error}));
    EXPECT_TRUE(entries().empty());
}

}  // namespace
