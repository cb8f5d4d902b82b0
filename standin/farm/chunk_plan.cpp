/*
 * Cuts an inclusive frame range into chunks by arithmetic alone, and finds the runs of frames
 * still to render inside them. chunk_count and chunk_at are the base: the full list and the search
 * for missing runs both walk k from 0 up to the count. The sums are done in long, so that a range
 * near the limits of int does not overflow.
 */
#include "standin/farm/chunk_plan.h"

#include <sys/stat.h>

#include <algorithm>

namespace standin {

long frame_count(FrameRange range) { return static_cast<long>(range.last) - range.first + 1; }

// Rounds up: 25 frames in chunks of 10 give (25 + 9) / 10 = 3. A range that ends before it starts
// gives 0, and a chunk size below 1 counts as 1.
long chunk_count(FrameRange range, int chunk) {
    const long frames = frame_count(range);
    if (frames <= 0) return 0;
    const long size = std::max(1, chunk);
    return (frames + size - 1) / size;
}

FrameRange chunk_at(FrameRange range, int chunk, long k) {
    const long size = std::max(1, chunk);
    const long first = range.first + k * size;
    return {static_cast<int>(first), static_cast<int>(std::min<long>(first + size - 1, range.last))};
}

std::vector<FrameRange> chunks_of(FrameRange range, int chunk) {
    std::vector<FrameRange> chunks;
    const long count = chunk_count(range, chunk);
    chunks.reserve(static_cast<std::size_t>(count));
    for (long k = 0; k < count; ++k) chunks.push_back(chunk_at(range, chunk, k));
    return chunks;
}

void for_each_missing_run(FrameRange range, int chunk, const std::function<bool(int)> &exists,
                          const std::function<bool(FrameRange)> &visit) {
    const long count = chunk_count(range, chunk);
    for (long k = 0; k < count; ++k) {
        const FrameRange c = chunk_at(range, chunk, k);
        long run_first = -1;
        bool in_run = false;
        // n is a long so that ++n can pass a last frame equal to the largest int. In chunk 1-5
        // with frames 3 and 4 there, the runs are 1-2 and 5-5.
        for (long n = c.first; n <= c.last; ++n) {
            const bool missing = !exists(static_cast<int>(n));
            if (missing && !in_run) run_first = n;
            if (!missing && in_run && !visit({static_cast<int>(run_first), static_cast<int>(n - 1)})) return;
            in_run = missing;
        }
        // A run still open at the chunk's end is closed here, so none crosses into the next chunk.
        if (in_run && !visit({static_cast<int>(run_first), c.last})) return;
    }
}

std::vector<FrameRange> missing_runs(FrameRange range, int chunk, const std::function<bool(int)> &exists) {
    std::vector<FrameRange> runs;
    for_each_missing_run(range, chunk, exists, [&](FrameRange run) {
        runs.push_back(run);
        return true;
    });
    return runs;
}

int default_chunk(long frames, long slots) {
    if (frames <= 0) return 1;
    // Rounded up: 100 frames on 4 slots give 25 each; on 30 slots they give 4, raised to 10. A
    // range of 6 frames gets 6.
    const long per_slot = (frames + std::max(1L, slots) - 1) / std::max(1L, slots);
    return static_cast<int>(std::min(frames, std::max<long>(per_slot, kMinimumChunk)));
}

bool frame_exists(const FramePattern &pattern, int frame) {
    struct stat st;
    return ::stat(pattern.name(frame).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string range_text(FrameRange range) { return std::to_string(range.first) + "-" + std::to_string(range.last); }

}  // namespace standin
