#include "standin/render/video_stream.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "standin/frames/write_all.h"
#include "standin/render/handoff.h"

namespace standin {

namespace {

// A frame between the decoding and the encoding thread: the decoded
// picture and the RGBA the workers were given (none: a stand-in for a frame
// that could not be decoded, whose stamped frame is dropped).
struct Waiting {
    std::unique_ptr<hudvideo::Picture> picture;
    std::vector<uint8_t> seen;
};

bool read_exactly(int fd, uint8_t *into, std::size_t bytes) {
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::read(fd, into + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A descriptor moved onto 0 or 1 for the stream render, and put back.
class Redirected {
public:
    Redirected(int fd, int onto) : onto_(onto) {
        saved_ = ::fcntl(onto, F_DUPFD_CLOEXEC, 10);
        if (saved_ < 0 || ::dup2(fd, onto) < 0) throw std::runtime_error(std::string("cannot redirect: ") + std::strerror(errno));
        ::close(fd);
    }
    ~Redirected() { restore(); }
    // Closes the pipe end on `onto` and puts the old descriptor back.
    void restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, onto_);
        ::close(saved_);
        saved_ = -1;
    }

private:
    int onto_;
    int saved_ = -1;
};

}  // namespace

bool one_frame_each(const std::vector<double> &times, double fps) {
    if (times.empty()) return false;
    const long base = std::lround(times.front() * fps);
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double at = times[i] * fps;
        if (std::lround(at) != base + static_cast<long>(i) || std::fabs(at - std::round(at)) > 0.25) return false;
    }
    return true;
}

VideoRenderResult run_video_through_workers(const VideoJob &job, StreamPlan plan, const std::vector<double> &times,
                                            RenderConsole &console) {
    const std::size_t frame_bytes = static_cast<std::size_t>(plan.width) * plan.height * 4;
    int to_workers[2], from_workers[2];
    if (::pipe2(to_workers, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe: " + std::string(std::strerror(errno)));
    if (::pipe2(from_workers, O_CLOEXEC) != 0) {
        ::close(to_workers[0]);
        ::close(to_workers[1]);
        throw std::runtime_error("cannot make a pipe: " + std::string(std::strerror(errno)));
    }
    for (int fd : {to_workers[1], from_workers[0]}) (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    // The stream render reads standard input and writes standard output.
    ::signal(SIGPIPE, SIG_IGN);
    Redirected in(to_workers[0], 0), out(from_workers[1], 1);
    plan.frames_in = plan.frames_out = true;
    plan.input_file.reset();

    Handoff<Waiting> waiting;
    std::exception_ptr decode_failure, encode_failure;
    std::atomic<long long> written{0}, unplaced{0};
    const double near = 0.25 / job.fps;

    const auto decode = [&] {
        ::pthread_setname_np(::pthread_self(), "hud-decode");
        const int fd = to_workers[1];
        try {
            std::vector<uint8_t> blank;
            const auto send = [&](Waiting w) {
                const uint8_t *bytes = w.seen.data();
                if (!w.picture) {
                    if (blank.empty()) blank.assign(frame_bytes, 0);
                    bytes = blank.data();
                }
                waiting.push(std::move(w));
                return write_all(fd, bytes, frame_bytes);
            };
            std::size_t i = 0;
            bool open = true;
            while (open && i < times.size()) {
                std::unique_ptr<hudvideo::Picture> picture = job.input->next();
                const double t = picture ? picture->time() : INFINITY;
                // Frames the decoder did not give are stood in for, and dropped after the pass.
                while (open && i < times.size() && times[i] < t - near) {
                    open = send(Waiting{});
                    ++i;
                }
                if (!picture) break;
                if (i < times.size() && std::fabs(times[i] - t) <= near) {
                    Waiting w;
                    w.seen.resize(frame_bytes);
                    picture->to_rgba(w.seen.data());
                    w.picture = std::move(picture);
                    open = send(std::move(w));
                    ++i;
                } else {
                    ++unplaced;
                }
            }
        } catch (...) {
            decode_failure = std::current_exception();
        }
        ::close(fd);
        waiting.close();
    };
    const auto encode = [&] {
        ::pthread_setname_np(::pthread_self(), "hud-encode");
        const int fd = from_workers[0];
        std::vector<uint8_t> stamped(frame_bytes);
        try {
            Waiting w;
            while (read_exactly(fd, stamped.data(), frame_bytes) && waiting.pop(w)) {
                if (!w.picture) continue;
                w.picture->apply_changes(w.seen.data(), stamped.data());
                job.output->write(std::move(w.picture));
                ++written;
            }
        } catch (...) {
            encode_failure = std::current_exception();
        }
        // A failed output stops the workers' frames at the pipe.
        ::close(fd);
    };
    // The threads start once the workers are forked (a fork while the
    // codecs' threads allocate could leave a worker stuck on their locks).
    std::thread decoder, encoder;
    plan.workers_started = [&] {
        decoder = std::thread(decode);
        encoder = std::thread(encode);
    };
    const auto join = [&] {
        if (decoder.joinable()) decoder.join();
        else ::close(to_workers[1]);
        if (encoder.joinable()) encoder.join();
        else ::close(from_workers[0]);
    };

    bool stopped = false;
    int status = 1;
    try {
        status = run_stream_render(plan, console, job.stop ? job.stop : [] { return false; }, stopped);
    } catch (...) {
        in.restore();
        out.restore();
        join();
        throw;
    }
    in.restore();     // a decoder still writing finds the pipe closed
    out.restore();    // the encoder finds the end of the stamped frames
    join();
    if (encode_failure) std::rethrow_exception(encode_failure);
    if (decode_failure) std::rethrow_exception(decode_failure);
    VideoRenderResult result;
    result.frames = written;
    result.stopped = stopped;
    result.failed = status != 0 && !stopped;
    result.unplaced = unplaced;
    return result;
}

}  // namespace standin
