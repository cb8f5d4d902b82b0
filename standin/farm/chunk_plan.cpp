#include "standin/farm/chunk_plan.h"

#include <sys/stat.h>

#include <algorithm>

namespace standin {

std::vector<FrameRange> chunks_of(FrameRange range, int chunk) {
    std::vector<FrameRange> chunks;
    const long size = std::max(1, chunk);
    for (long first = range.first; first <= range.last; first += size)
        chunks.push_back({static_cast<int>(first), static_cast<int>(std::min<long>(first + size - 1, range.last))});
    return chunks;
}

std::vector<FrameRange> missing_runs(FrameRange range, int chunk, const std::function<bool(int)> &exists) {
    std::vector<FrameRange> runs;
    for (const FrameRange &c : chunks_of(range, chunk)) {
        long run_first = -1;
        bool in_run = false;
        for (long n = c.first; n <= c.last; ++n) {
            const bool missing = !exists(static_cast<int>(n));
            if (missing && !in_run) run_first = n;
            if (!missing && in_run) runs.push_back({static_cast<int>(run_first), static_cast<int>(n - 1)});
            in_run = missing;
        }
        if (in_run) runs.push_back({static_cast<int>(run_first), c.last});
    }
    return runs;
}

int default_chunk(long frames, long slots) {
    if (frames <= 0) return 1;
    const long per_slot = (frames + std::max(1L, slots) - 1) / std::max(1L, slots);
    return static_cast<int>(std::min(frames, std::max<long>(per_slot, kMinimumChunk)));
}

bool frame_exists(const FramePattern &pattern, int frame) {
    struct stat st;
    return ::stat(pattern.name(frame).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string range_text(FrameRange range) { return std::to_string(range.first) + "-" + std::to_string(range.last); }

}  // namespace standin
