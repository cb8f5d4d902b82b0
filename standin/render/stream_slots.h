// The shared frame slots of a render through pipes: the parent's memory of
// every worker's slots, and a worker's own view of its slots and of the
// requests that name them.
#ifndef STANDIN_STREAM_SLOTS_H
#define STANDIN_STREAM_SLOTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "standin/render/console.h"

namespace standin {

struct StreamPlan;

// The file descriptor on which a stream worker finds the shared frame slots.
inline constexpr int kStreamSlotsFd = 3;
// The fewest frame slots a worker has: an input and an output (the count is
// slots_per_worker, stream_render.h).
inline constexpr std::size_t kFewestSlotsPerWorker = 2;

// The shared memory of the slots: a file of its own for each worker's
// slots (its faults then take no lock that the other workers' take too),
// mapped here one after another, each on a page of its own. Slot k is
// worker k / per's slot k % per. Unmapped and closed when it goes.
struct SlotFile {
    std::vector<int> fds;       // worker w's file
    uint8_t *base = nullptr;
    std::size_t bytes = 0;      // the whole mapping
    std::size_t frame_bytes = 0;
    std::size_t per = kFewestSlotsPerWorker;  // slots a worker (slots_per_worker)
    std::size_t worker_bytes = 0;   // a worker's part of the mapping: its slots, up to a whole page
    SlotFile() = default;
    ~SlotFile();
    SlotFile(const SlotFile &) = delete;
    SlotFile &operator=(const SlotFile &) = delete;
    uint8_t *slot(int k) const {
        const std::size_t u = static_cast<std::size_t>(k);
        return base + u / per * worker_bytes + u % per * frame_bytes;
    }
};

// Makes the slots of every worker of the plan, each worker's in a file of its
// own. False after saying why it could not.
bool make_slots(const StreamPlan &plan, SlotFile &slots, RenderConsole &console);

// Faults in the memory of every worker's slots, each worker's on a thread of
// its own, without touching what they hold (the slots may be in use while
// it runs). Where the system cannot, the slots are faulted in as they are
// first written, as without it. Waits for its threads when it goes, which
// must be before the slots are unmapped.
class SlotPrefault {
public:
    explicit SlotPrefault(const SlotFile &slots);
    ~SlotPrefault();
    SlotPrefault(const SlotPrefault &) = delete;
    SlotPrefault &operator=(const SlotPrefault &) = delete;

private:
    std::vector<std::thread> threads_;
};

// A worker's own frame slots as it sees them: mapped from kStreamSlotsFd,
// numbered from 0 (worker K's slots; the parent numbers every worker's).
// Throws std::runtime_error when the file is missing or too small.
class StreamSlots {
public:
    StreamSlots(int worker, std::size_t frame_bytes);
    ~StreamSlots();
    StreamSlots(const StreamSlots &) = delete;
    StreamSlots &operator=(const StreamSlots &) = delete;

    // Gives the memory of the slots back to the system. The parent ends a
    // worker's requests once it has written the worker's last frame, so the
    // slots hold nothing then; freed by each worker at its end, side by
    // side, the pages no longer wait to be freed one worker after another
    // when the parent closes the files after the last frame (some 20 ms at
    // 1080p and 15 workers).
    void release();

    const uint8_t *slot(int k) const { return base_ + static_cast<std::size_t>(k) * frame_bytes_; }
    uint8_t *slot(int k) { return base_ + static_cast<std::size_t>(k) * frame_bytes_; }

    // One frame to do: its number, the slot of its input (-1 when the
    // worker makes its own, from the scene's background, or reads it from
    // the input file at `offset`) and the slot its output goes to.
    struct Request {
        int frame = 0;
        int input = -1;
        long long offset = -1;  // >= 0: the input is at this byte of the input file
        int output = 0;
    };
    // The next request, frames in rising order; false at the end of the
    // requests (standard input closed). Throws std::runtime_error for a
    // request that is not a frame and two slots of the memory.
    bool next_request(Request &request);
    // Tells the parent the frame is done.
    static void answer(int frame);

private:
    uint8_t *base_ = nullptr;
    std::size_t map_bytes_ = 0;
    std::size_t frame_bytes_;
    int slots_ = 0;
    std::string pending_;
};

}  // namespace standin

#endif
