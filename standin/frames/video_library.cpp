/*
 * Loads the library that handles video files at run time, the first time it is needed, and tells
 * by name whether a path is a video file. The places where the library may lie are tried in turn
 * until one yields an interface with the expected ABI number. The outcome, interface or error
 * text, is kept for the rest of the process, so later calls neither search again nor get a
 * different answer.
 */
#include "standin/frames/file_extension.h"
#include "standin/frames/video_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "standin/frames/pattern.h"
#include "standin/host/install_paths.h"

namespace standin {

namespace {

constexpr const char *kLibraryName = "hud_video.so";

const hudvideo::Api &open_library() {
    std::string tried;
    for (const auto &candidate : companion_candidates(executable_folder(), kLibraryName)) {
        const std::string path = candidate.lexically_normal().string();
        if (!tried.empty()) tried += "; ";
        tried += path + " (";
        // RTLD_NOW makes an unresolved symbol fail here, where the next candidate can be tried,
        // not in the middle of a video. RTLD_LOCAL keeps the library's symbols out of later
        // lookups by others.
        void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *e = ::dlerror();
            tried += std::string(e ? e : "unknown reason") + ")";
            continue;
        }
        // Never closed: the codecs keep threads for the rest of the process.
        using Entry = const hudvideo::Api *(*)();
        const auto entry = reinterpret_cast<Entry>(::dlsym(handle, hudvideo::kEntry));
        const hudvideo::Api *api = entry ? entry() : nullptr;
        // The ABI number is compared before anything else in the interface is used, since a
        // different build may lay it out differently.
        if (api && api->abi == hudvideo::kAbi) return *api;
        tried += api ? "the video library of another build)" : "not the video library)";
        ::dlclose(handle);
    }
    throw hudvideo::VideoFailure(hudvideo::VideoFailure::BadInput,
                                 std::string("the video library ") + kLibraryName +
                                     ", which reads and writes video files, cannot be loaded: tried " + tried +
                                     "; it belongs beside the hud command: rebuild (bash scripts/build.sh) or "
                                     "reinstall hud");
}

}  // namespace

const hudvideo::Api &video_library() {
    struct Loaded {
        const hudvideo::Api *api = nullptr;
        std::string error;
    };
    static const Loaded loaded = [] {
        Loaded l;
        try {
            l.api = &open_library();
        } catch (const hudvideo::VideoFailure &e) {
            // Kept as text because a static whose initializer throws is initialized again on the
            // next call, which would repeat the search.
            l.error = e.what();
        }
        return l;
    }();
    if (!loaded.api) throw hudvideo::VideoFailure(hudvideo::VideoFailure::BadInput, loaded.error);
    return *loaded.api;
}

bool is_video_name(const std::string &path) {
    static constexpr std::array<std::string_view, 21> kExtensions{
        "mp4", "m4v", "mov", "mkv", "webm", "avi", "mxf", "ts", "m2ts", "mts", "mpg",
        "mpeg", "flv", "ogv", "nut", "y4m", "3gp", "wmv", "asf", "dv", "vob"};
    std::string ext = lower_extension(path);
    // Too short to hold a dot and at least one letter.
    if (ext.size() < 2) return false;
    ext.erase(0, 1);
    if (std::find(kExtensions.begin(), kExtensions.end(), ext) == kExtensions.end()) return false;
    try {
        // A name with a number field stands for a series of files, so it is no video even with a
        // listed extension; nor is one that does not parse as a pattern.
        return !FramePattern(path).has_field();
    } catch (const PatternError &) {
        return false;
    }
}

}  // namespace standin
