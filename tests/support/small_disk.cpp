#include "support/small_disk.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

namespace hudtest {

namespace {

// Starts `unshare FLAGS sh -c ...` mounting the tmpfs and then sleeping;
// returns its process id once it said the mount is there, else -1 with the
// reason in `why`.
int start_holder(const char *flags, const std::string &folder, int kib, std::string &why) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        why = "no pipe for the holder process";
        return -1;
    }
    const std::string script = "mount -t tmpfs -o size=" + std::to_string(kib) +
                               "k hud-test-disk \"$1\" 2>&1 && echo ready && exec sleep 3600";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(ready[1], 1);
        ::dup2(ready[1], 2);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        ::execlp("unshare", "unshare", flags, "sh", "-c", script.c_str(), "sh", folder.c_str(),
                 static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    std::string said;
    char buf[256];
    for (ssize_t n; said.find('\n') == std::string::npos && (n = ::read(ready[0], buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        said.append(buf, static_cast<std::size_t>(n));
    }
    ::close(ready[0]);
    if (pid > 0 && said == "ready\n") return pid;
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    why = std::string("unshare ") + flags + " with a tmpfs mount failed: " +
          (said.empty() ? std::string("no output") : said.substr(0, said.find('\n')));
    return -1;
}

}  // namespace

SmallDisk::SmallDisk(const std::string &folder, int kib) {
    // As root a mount namespace is enough; otherwise a user namespace gives
    // the right to mount in it, where the system allows that.
    holder_ = start_holder(::geteuid() == 0 ? "-m" : "-rm", folder, kib, why_);
    if (holder_ > 0) root_ = "/proc/" + std::to_string(holder_) + "/root" + folder;
}

SmallDisk::~SmallDisk() {
    if (holder_ <= 0) return;
    ::kill(holder_, SIGKILL);
    ::waitpid(holder_, nullptr, 0);
}

std::string SmallDisk::path(const std::string &name) const { return name.empty() ? root_ : root_ + "/" + name; }

std::size_t SmallDisk::free_bytes() const {
    struct statvfs st {};
    if (::statvfs(root_.c_str(), &st) != 0) return 0;
    return static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
}

void SmallDisk::fill_leaving(std::size_t left) const {
    const std::size_t page = 4096;
    const std::size_t free = free_bytes();
    if (free <= left) return;
    // Whole pages, rounded up: never more than `left` stays free.
    const std::size_t take = (free - left + page - 1) / page * page;
    std::ofstream filler(path(".filler"), std::ios::binary | std::ios::app);
    const std::vector<char> zeros(page, 0);
    for (std::size_t done = 0; done < take && filler; done += page) filler.write(zeros.data(), page);
}

}  // namespace hudtest
