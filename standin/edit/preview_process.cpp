#include "standin/edit/preview_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;

namespace standin {

struct PreviewProcess::Job {
    PreviewRequest request;
    Result result;
    bool done = false;
};

namespace {

std::string how_it_ended(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    return "stopped";
}

// "10 s", "1.5 s", "250 ms".
std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() < 1000) return std::to_string(d.count()) + " ms";
    std::string s = std::to_string(d.count() / 1000);
    if (d.count() % 1000 >= 100) s += "." + std::to_string(d.count() % 1000 / 100);
    return s + " s";
}

}  // namespace

PreviewProcess::PreviewProcess(std::vector<std::string> argv, std::chrono::milliseconds time_limit)
    : argv_(std::move(argv)), limit_(time_limit) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    // The worker's death signal follows the thread that started it: one
    // that lives as long as this object.
    thread_ = std::thread([this] { serve(); });
}

PreviewProcess::~PreviewProcess() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

int PreviewProcess::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

std::size_t PreviewProcess::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

PreviewProcess::Result PreviewProcess::render(PreviewRequest request) {
    auto job = std::make_shared<Job>();
    job->request = std::move(request);
    std::unique_lock lock(mutex_);
    if (stopping_) return Result::failed("the preview has stopped");
    queue_.push_back(job);
    cv_.notify_all();
    cv_.wait(lock, [&] { return job->done; });
    return job->result;
}

void PreviewProcess::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            for (auto &job : queue_) {
                job->result = Result::failed("the preview has stopped");
                job->done = true;
            }
            queue_.clear();
            cv_.notify_all();
            break;
        }
        // Only the newest request is drawn; those before it are dropped.
        auto job = queue_.back();
        queue_.pop_back();
        for (auto &older : queue_) {
            older->result.kind = Result::Dropped;
            older->done = true;
        }
        queue_.clear();
        cv_.notify_all();
        lock.unlock();
        Result result = draw(job->request);
        lock.lock();
        job->result = std::move(result);
        job->done = true;
        cv_.notify_all();
    }
    lock.unlock();
    end_worker(false);
}

// Through posix_spawn rather than fork: this process runs threads (the
// server's), and a forked child of it may only make async-signal-safe calls
// until it has exec'd. The worker asks for its own death signal and ignores
// Ctrl-C (preview_worker.h).
bool PreviewProcess::start(std::string &why) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        why = std::string("cannot make a socket for the preview process: ") + std::strerror(errno);
        return false;
    }
    std::vector<char *> args;
    for (const auto &a : argv_) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // Requests and answers on standard input; standard output goes where the
    // editor's messages go, so that nothing else lands on the socket.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, sv[1], 0);
    posix_spawn_file_actions_adddup2(&files, 2, 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, args[0], &files, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(sv[1]);
    if (failed != 0) {
        why = "cannot start the preview process " + argv_[0] + ": " + std::strerror(failed);
        ::close(sv[0]);
        return false;
    }
    pid_ = pid;
    fd_ = sv[0];
    channel_.emplace(fd_, wake_[0]);
    std::lock_guard lock(mutex_);
    ++started_;
    return true;
}

// Ends the worker and says how it ended. Without `kill_now` it is given two
// seconds to see the end of its requests and exit.
std::string PreviewProcess::end_worker(bool kill_now) {
    if (pid_ < 0) return "had ended";
    channel_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (kill_now) ::kill(pid_, SIGKILL);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const pid_t got = ::waitpid(pid_, &status, WNOHANG);
        if (got == pid_ || (got < 0 && errno != EINTR)) break;
        if (got == 0 && std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    return how_it_ended(status);
}

// A worker replays the edit since the history's last rest for every preview;
// an edit that never comes back to the main panel alone makes that longer
// and longer, and the worker's heap keeps its high mark. A fresh one every so
// many previews gives that memory back. It is replaced before the next
// preview, not after the last.
constexpr int kPreviewsPerWorker = 100;

PreviewProcess::Result PreviewProcess::draw(const PreviewRequest &request) {
    std::string why;
    if (pid_ >= 0 && drawn_ >= kPreviewsPerWorker) end_worker(false);
    if (pid_ < 0) {
        if (!start(why)) return Result::failed(why);
        drawn_ = 0;
    }
    ++drawn_;
    const std::string again = "; a new preview process starts with the next change";
    if (!channel_->write_request(request))
        return Result::failed("the preview process " + end_worker(false) + again);
    PreviewAnswer answer;
    switch (channel_->read_answer(answer, std::chrono::steady_clock::now() + limit_)) {
    case PreviewChannel::Got::Message:
        if (answer.ok) return {Result::Done, std::move(answer.bytes), {}, std::move(answer.settings)};
        return Result::failed(answer.bytes);
    case PreviewChannel::Got::Late:
        end_worker(true);
        return Result::failed("the preview took longer than " + duration_text(limit_) + " and was stopped" + again);
    case PreviewChannel::Got::Woken:
        end_worker(true);
        return Result::failed("the preview has stopped");
    case PreviewChannel::Got::Broken:
        end_worker(true);
        return Result::failed("the preview process answered with something that is not a preview" + again);
    case PreviewChannel::Got::End: break;
    }
    return Result::failed("the preview process " + end_worker(false) + " while drawing this value" + again);
}

}  // namespace standin
