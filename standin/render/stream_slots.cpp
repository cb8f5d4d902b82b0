// The shared frame slots of a render through pipes, on both sides.
#include "standin/render/stream_slots.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "standin/frames/write_all.h"
#include "standin/render/stream_render.h"
#include "standin/render/stream_workers.h"

namespace standin {

// Also runs on a SlotFile that make_slots left half made: base is still null if the first mapping
// failed, and fds lists just the files made so far. One munmap covers the reserved range and the
// files mapped over it.
SlotFile::~SlotFile() {
    if (base) ::munmap(base, bytes);
    for (int &fd : fds) close_fd(fd);
}

bool make_slots(const StreamPlan &plan, SlotFile &slots, RenderConsole &console) {
    slots.frame_bytes = static_cast<std::size_t>(plan.width) * static_cast<std::size_t>(plan.height) * 4;
    slots.per = slots_per_worker(plan);
    const std::size_t per_worker = slots.per * slots.frame_bytes;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // MAP_FIXED below needs page-aligned addresses, so each worker's part is rounded up. With
    // 4096-byte pages, three slots of 4000 bytes make 12000 bytes, and (12000 + 4095) / 4096 *
    // 4096 gives 12288.
    slots.worker_bytes = (per_worker + page - 1) / page * page;
    slots.bytes = static_cast<std::size_t>(plan.jobs) * slots.worker_bytes;
    // Reads errno, so it must be called straight after the call that failed.
    const auto failed = [&](const std::string &what) {
        console.say("hud: " + errno_text(what + " of " + std::to_string(slots.bytes) + " bytes") +
                    "; use fewer --jobs");
        return false;
    };
    // One range of addresses for every slot, then each worker's file in its part.
    void *range = ::mmap(nullptr, slots.bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // Checked before base is set, so that the destructor never unmaps MAP_FAILED.
    if (range == MAP_FAILED) return failed("cannot map the shared frame memory");
    slots.base = static_cast<uint8_t *>(range);
    for (int w = 0; w < plan.jobs; ++w) {
        const int fd = ::memfd_create("hud-frames", MFD_CLOEXEC);
        if (fd < 0) return failed("cannot make the shared frame memory");
        // Stored before the next step can fail, so the destructor closes it. The index in fds is
        // the worker's number.
        slots.fds.push_back(fd);
        // The unrounded size, since a worker counts its slots from it: three 400-byte frames
        // padded to 4096 bytes would read as ten slots.
        if (::ftruncate(fd, static_cast<off_t>(per_worker)) != 0) return failed("cannot make the shared frame memory");
        // Replaces the reserved pages in place, which keeps the workers' parts at the fixed
        // spacing that SlotFile::slot() reckons with.
        if (::mmap(slots.base + static_cast<std::size_t>(w) * slots.worker_bytes, per_worker, PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED)
            return failed("cannot map the shared frame memory");
    }
    return true;
}

SlotPrefault::SlotPrefault(const SlotFile &slots) {
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14 and later; older kernels refuse it
#endif
    const std::size_t used = slots.per * slots.frame_bytes;
    for (std::size_t w = 0; w < slots.fds.size() && used > 0; ++w) {
        uint8_t *start = slots.base + w * slots.worker_bytes;
        try {
            // Start and length are captured by value, so the threads need the mapping but not the
            // loop's variables. The result is dropped because populating only saves time.
            threads_.emplace_back([start, used] { (void)::madvise(start, used, MADV_POPULATE_WRITE); });
        } catch (const std::system_error &) {
            break;  // no thread: the rest fault in as they are written
        }
    }
}

// A std::thread destroyed while joinable ends the program, so each one is joined here.
SlotPrefault::~SlotPrefault() {
    for (std::thread &t : threads_) t.join();
}

StreamSlots::StreamSlots(int worker, std::size_t frame_bytes) : frame_bytes_(frame_bytes) {
    struct stat st {};
    // The worker's number takes no part in finding the slots: the descriptor's file holds this
    // worker's alone.
    if (worker < 0 || ::fstat(kStreamSlotsFd, &st) != 0)
        throw std::runtime_error("stream worker: no shared frame memory on descriptor " +
                                 std::to_string(kStreamSlotsFd) + " (this option is for hud itself)");
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    // The zero test also guards the division below.
    if (frame_bytes_ == 0 || size < kFewestSlotsPerWorker * frame_bytes_)
        throw std::runtime_error("stream worker " + std::to_string(worker) + ": the shared frame memory has " +
                                 std::to_string(st.st_size) + " bytes, too few for its frames of " +
                                 std::to_string(frame_bytes_) + " bytes");
    // A file of 12000 bytes with 4000-byte frames gives three slots, so the worker needs no count
    // from the plan.
    slots_ = static_cast<int>(size / frame_bytes_);
    map_bytes_ = static_cast<std::size_t>(slots_) * frame_bytes_;
    void *map = ::mmap(nullptr, map_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, kStreamSlotsFd, 0);
    if (map == MAP_FAILED) throw std::runtime_error(errno_text("stream worker: cannot map the shared frame memory"));
    base_ = static_cast<uint8_t *>(map);
}

// The file keeps its size and both sides keep their mappings, but the parent would now read zeros
// from these slots.
void StreamSlots::release() {
    (void)::fallocate(kStreamSlotsFd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0,
                      static_cast<off_t>(map_bytes_));
}

StreamSlots::~StreamSlots() {
    if (base_) ::munmap(base_, map_bytes_);
}

// One read may bring several requests or part of one, so whole lines in pending_ are served before
// reading again, and an unfinished line waits there for its remainder.
bool StreamSlots::next_request(Request &request) {
    char buf[64];
    for (;;) {
        const std::size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            const std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            // "N IN OUT": the frame, its input slot (-1: none, @B: at byte B of
            // the input file) and its output slot.
            std::istringstream in(line);
            Request r;
            std::string input, rest;
            // "12 0 2" is frame 12 with input slot 0 and output slot 2; a fourth field makes the
            // request bad.
            bool ok = static_cast<bool>(in >> r.frame >> input >> r.output) && !(in >> rest);
            try {
                if (ok && input[0] == '@') r.offset = std::stoll(input.substr(1));
                else if (ok) r.input = std::stoi(input);
            } catch (const std::exception &) {
                ok = false;
            }
            // An "@" request leaves input at -1, so it passes the same range check.
            if (!ok || r.input < -1 || r.input >= slots_ || r.output < 0 || r.output >= slots_)
                throw std::runtime_error("stream worker: bad request '" + line + "'");
            request = r;
            return true;
        }
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(errno_text("stream worker: cannot read its requests"));
        if (n == 0) return false;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

// The parent compares the line with the frame it expects, so any other text on standard output
// counts as a failed worker.
void StreamSlots::answer(int frame) { (void)write_all(1, std::to_string(frame) + "\n"); }

}  // namespace standin
