/*
 * Picks the reader for a source by its path, refusing options meant for another kind of file
 * before any reader runs. The other functions stand apart from that choice. They turn a motion's
 * span into whole frames, bound the size of a sampling, and give items identifiers and unique
 * names. The last two depend on what was given before, through the caller's set or the object's
 * own tables, so the order of calls decides who gets the plain result.
 */
#include "standin/frames/file_extension.h"
#include "standin/scene/import/import_source.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>

#include "standin/scene/import/csv_track.h"
#include "standin/scene/import/flight/flight_import.h"
#include "standin/scene/import/gltf_import.h"

namespace standin {

namespace {

bool is_csv(const std::string &path) {
    return lower_extension(path) == ".csv";
}

// 32-bit FNV-1a.
uint32_t name_hash(const std::string &name) {
    uint32_t h = 2166136261u;
    // Read as unsigned, so that bytes above 127 hash alike whether or not the platform's char is
    // signed.
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

}  // namespace

std::unique_ptr<ImportedSource> read_import(const std::string &path, const ImportOptions &options) {
    // Options of the other kind of file would be ignored without a word.
    if (is_flight_log(path)) {
        if (!options.animation.empty() || options.radians || options.distance_scale != 1)
            throw ImportError(path + ": an animation, radians and a distance scale are for glTF files and CSV "
                                     "tables; a flight log gives its units");
        return import_flight(path, options.flight);
    }
    if (!options.flight.is_default())
        throw ImportError(path + ": an origin, a start time, an offset, smoothing and value ranges are for flight "
                                 "logs (GPX, IGC, ...); leave them out for glTF files and CSV tables");
    if (is_csv(path)) {
        if (!options.animation.empty())
            throw ImportError(path + ": a CSV table has no animations to choose; leave the animation out");
        return import_csv(path, options);
    }
    if (options.radians || options.distance_scale != 1)
        throw ImportError(path + ": radians and a distance scale are for CSV tables; glTF files give their units");
    return import_gltf(path, options.animation);
}

std::pair<int, int> frames_of(double first, double last, const std::string &file) {
    // Times in files are single precision: a key meant for a frame may lie
    // a little beside it.
    constexpr double kSlack = 1e-4;
    // With the slack, 0.00003 to 24.99996 gives frames 0 to 25, not 1 to 24.
    const double lo = std::ceil(first - kSlack), hi = std::floor(last + kSlack);
    const double limit = std::numeric_limits<int>::max();
    // Written as a negated test so that NaN, which fails every comparison, is refused too. It must
    // precede the casts below: converting a double out of int's range is undefined.
    if (!(std::abs(first) <= limit && std::abs(last) <= limit))
        throw ImportError(file + ": the motion reaches frame " + std::to_string(std::abs(first) > limit ? first : last) +
                          ", beyond the frame numbers a scene has; check its times or the frame rate");
    // For 3.2 to 3.7, lo is 4 and hi is 3, so the result is frame 3 alone.
    if (hi < lo) return {static_cast<int>(std::floor(first)), static_cast<int>(std::floor(first))};
    return {static_cast<int>(lo), static_cast<int>(hi)};
}

void check_sample_count(const std::string &file, std::size_t frames, std::size_t channels) {
    // Dividing avoids the overflow that frames times channels could meet; three channels may have
    // up to 3,333,333 frames. Zero channels must return before the division.
    if (channels == 0 || frames <= kMaxImportKeys / channels) return;
    throw ImportError(file + ": " + std::to_string(channels) + " animated channels at " + std::to_string(frames) +
                      " frames are more than the " + std::to_string(kMaxImportKeys) +
                      " samples an import holds; import a shorter range of frames or at a lower frame rate");
}

LWItemID imported_item_id(int type, const std::string &name, std::set<LWItemID> &taken) {
    constexpr uint32_t kSpan = uint32_t{1} << 27;
    // Type 0 gives 0x18000000, and adding h, below 2^27, never reaches the next type's range.
    const uint32_t base = static_cast<uint32_t>(type + 1) << 28 | kSpan;
    uint32_t h = name_hash(name) % kSpan;
    while (taken.count(base + h)) h = (h + 1) % kSpan;
    taken.insert(base + h);
    return base + h;
}

std::string UniqueNames::take(const std::string &name) {
    if (given_.insert(name).second) return name;
    // Every suffix below the one reached was given already (names are never
    // taken back), so the search goes on from there.
    int &n = next_suffix_.try_emplace(name, 2).first->second;
    // After "a" and "a.2" were taken, a second "a" finds "a.2" in use and becomes "a.3". As n
    // refers to the stored suffix, the next "a" starts at 4.
    for (;; ++n) {
        std::string candidate = name + "." + std::to_string(n);
        if (given_.insert(candidate).second) {
            ++n;
            return candidate;
        }
    }
}

}  // namespace standin
