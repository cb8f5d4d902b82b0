/*
 * Moves frames between memory and image files. The reads share one function, which calls the image
 * library and gives it memory through a callback once the size is known. The writes share another,
 * which makes a temporary file, has it filled by the PNG encoder or the library, and renames it
 * into place. The library is loaded once for the process, and a failed load is remembered like a
 * good one. Its status codes and error texts become exceptions here.
 */
#include "standin/frames/file_extension.h"
#include "standin/frames/image_io.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <utility>

#include "standin/frames/atomic_file.h"
#include "standin/frames/checked_store.h"
#include "standin/frames/image_library.h"
#include "standin/frames/png_encode.h"
#include "standin/host/install_paths.h"

namespace standin {

namespace {

constexpr const char *kLibraryName = "hud_images.so";
constexpr std::size_t kErrorSize = 4096;

// dlerror's text without the path in front, which the message names already.
std::string load_reason(const std::string &path) {
    const char *e = ::dlerror();
    std::string why = e ? e : "unknown reason";
    // The 2 stands for ": ", so for the path "/a/x.so" the text "/a/x.so: cannot open" becomes
    // "cannot open".
    if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
    return why;
}

}  // namespace

std::vector<std::string> image_library_paths() {
    std::vector<std::string> paths;
    for (const auto &candidate : companion_candidates(executable_folder(), kLibraryName))
        paths.push_back(candidate.lexically_normal().string());
    return paths;
}

// Tries the paths in order and returns the first library whose interface number fits. Each failure
// adds its path and reason to `tried`, as "a (why); b (why)", which the final error shows whole.
const hud_images_api &open_image_library(const std::vector<std::string> &paths) {
    std::string tried;
    for (const std::string &path : paths) {
        if (!tried.empty()) tried += "; ";
        tried += path + " (";
        // RTLD_NOW makes a missing symbol fail here, where the next path can still be tried,
        // instead of at a later call. RTLD_LOCAL keeps the library's symbols from being used to
        // resolve those of others.
        void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            tried += load_reason(path) + ")";
            continue;
        }
        // Never closed: OpenImageIO keeps threads and caches for the rest of
        // the process.
        ::dlerror();
        const auto entry = reinterpret_cast<hud_images_entry_fn>(::dlsym(handle, HUD_IMAGES_ENTRY));
        // The interface number is compared before the table is handed out, since the other entries
        // can be relied on only when both sides were built for the same interface.
        const hud_images_api *api = entry ? entry() : nullptr;
        if (!api) {
            tried += "a shared object without " HUD_IMAGES_ENTRY ", not the image library)";
        } else if (api->abi != HUD_IMAGES_ABI) {
            tried += "the image library of another build: interface " + std::to_string(api->abi) + ", this hud needs " +
                     std::to_string(HUD_IMAGES_ABI) + ")";
        } else {
            return *api;
        }
        ::dlclose(handle);
    }
    if (tried.empty()) tried = "no place to look";
    throw ImageError("the image library " + std::string(kLibraryName) +
                     ", which reads and writes image files, cannot be loaded: tried " + tried +
                     "; it belongs beside the hud command: rebuild (bash scripts/build.sh) or reinstall hud");
}

namespace {

std::atomic<bool> library_opened{false};

}  // namespace

// Tells whether a load was attempted, even a failed one. The flag stands apart from the loaded
// table so that asking does not itself load the library.
bool image_library_opened() { return library_opened.load(); }

const hud_images_api &image_library() {
    struct Loaded {
        const hud_images_api *api = nullptr;
        std::string error;
    };
    // A static is initialised once, even with several threads calling. The error is stored as text
    // because an initialiser that throws would run again on the next call; this way later calls
    // fail with the same message without a new search.
    static const Loaded loaded = [] {
        Loaded l;
        library_opened = true;
        try {
            l.api = &open_image_library(image_library_paths());
        } catch (const ImageError &e) {
            l.error = e.what();
        }
        return l;
    }();
    if (!loaded.api) throw ImageError(loaded.error);
    return *loaded.api;
}

namespace {

// Reads an image; with `expected`, one of another size is refused as soon
// as its header is read, before its pixels are decoded or given memory.
// With `wide`, a file the library keeps whole is kept there as `frame`.
Frame read_checked(const std::string &path, std::optional<std::pair<int, int>> expected,
                   const std::string &colorspace = "", WideFrames *wide = nullptr, int frame = 0) {
    const hud_images_api *api;
    try {
        api = &image_library();
    } catch (const ImageError &e) {
        throw ImageError("image " + path + ": cannot read it: " + e.what());
    }
    // The callback is a plain function pointer and cannot capture, so what it needs and what it
    // finds travel through this struct as `context`.
    struct Target {
        Frame frame;
        std::optional<std::pair<int, int>> expected;
        std::optional<std::pair<int, int>> refused;
    } target{Frame{}, expected, std::nullopt};
    const hud_images_frame_fn make = [](void *context, int width, int height) -> unsigned char * {
        Target &t = *static_cast<Target *>(context);
        if (t.expected && *t.expected != std::make_pair(width, height)) {
            // Noted so that the failed read below can be told apart as a wrong size.
            t.refused = std::make_pair(width, height);
            return nullptr;
        }
        // The exception is caught here so that it does not pass through the library's code; null
        // reports the lack of memory instead.
        try {
            t.frame = Frame(width, height);
            return t.frame.data();
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    };
    // A named variable, because the options hold only a pointer into it and it must live until the
    // read returns.
    const std::string keep_for = wide ? wide->output_name(frame) : "";
    const hud_images_read_options options{colorspace.c_str(), wide ? keep_for.c_str() : nullptr};
    hud_images_kept *kept = nullptr;
    char error[kErrorSize] = "";
    const int status = api->read(path.c_str(), &options, make, &target, wide ? &kept : nullptr, error, sizeof error);
    if (status != 0) {
        // Looked at before the status, since a refused size is this side's own decision and has
        // its own exception carrying the size found.
        if (target.refused)
            throw ImageSizeError("image " + path + " is " + std::to_string(target.refused->first) + "x" +
                                     std::to_string(target.refused->second) + ", not " +
                                     std::to_string(expected->first) + "x" + std::to_string(expected->second),
                                 target.refused->first, target.refused->second);
        if (status == 2) throw ColourSpaceError(error);
        throw ImageError(error);
    }
    // `kept` can be set only when `wide` was given, as its address is passed only then. This must
    // come before the return, which moves the pixels out of `target`.
    if (kept) wide->keep(frame, WideFrame(kept, target.frame.data(), target.frame.bytes().size()));
    // A member of a local is not moved by itself on return; without std::move the pixels would be
    // copied.
    return std::move(target.frame);
}

}  // namespace

Frame read_image(const std::string &path) { return read_checked(path, std::nullopt); }

Frame read_image_of_size(const std::string &path, int width, int height) {
    return read_checked(path, std::make_pair(width, height));
}

Frame read_background_image(const std::string &path, const ImageReading &how) {
    return read_checked(path, how.size, how.colorspace, how.wide, how.frame);
}

void check_colour_space(const std::string &path, const std::string &name) {
    char error[kErrorSize] = "";
    // A library that cannot be loaded throws a plain ImageError here, not a ColourSpaceError.
    if (image_library().check_colorspace(path.c_str(), name.c_str(), error, sizeof error) != 0)
        throw ColourSpaceError(error);
}

namespace {

// Encodes the frame as PNG here and stores it under the temporary name.
void write_png(const std::string &path, const std::string &temp, const Frame &frame) {
    std::string png;
    // bad_alloc is not a runtime_error, so it takes a handler of its own to become an ImageError
    // naming the file.
    try {
        png = encode_png(frame, PngCompression::Small);
    } catch (const std::bad_alloc &) {
        throw ImageError("image " + path + ": cannot write it: out of memory while compressing");
    } catch (const std::runtime_error &e) {
        throw ImageError("image " + path + ": cannot write it: " + e.what());
    }
    const std::string why = store_checked(temp, png.data(), png.size());
    if (!why.empty()) throw ImageError("image " + path + ": cannot write it: " + why);
}

}  // namespace

bool written_as_png(const std::string &path) {
    return lower_extension(path) == ".png";
}

namespace {

// Makes the temporary for `path`, has `fill` write it, and renames it into
// place; removes it when anything fails.
template <typename Fill>
void write_through_temporary(const std::string &path, Fill fill) {
    // The temporary is made here, exclusively, and the writers only fill
    // it: they never create a file under a name given to them.
    std::string temp;
    try {
        // Only the name is needed from here on: the descriptor is closed and the PNG path opens
        // the file again by name. No mode is given, so it is created with 0666 less the umask.
        const TemporaryFile made = create_temporary_for(path);
        ::close(made.fd);
        temp = made.name;
    } catch (const FileError &e) {
        throw ImageError("image " + path + ": cannot write it: " + e.what());
    }
    // Catches everything, so that an exception other than ImageError does not leave the temporary
    // behind either. store_checked may have removed it already; a second remove then finds
    // nothing.
    try {
        fill(temp);
    } catch (...) {
        std::remove(temp.c_str());
        throw;
    }
    std::error_code ec;
    // The form with an error code does not throw for a failed rename, which leaves room to remove
    // the temporary first.
    std::filesystem::rename(temp, std::filesystem::path(path), ec);
    if (ec) {
        std::remove(temp.c_str());
        throw ImageError("image " + path + ": cannot rename the written file into place: " + ec.message());
    }
}

// Puts the image's name in front of a load failure, which by itself names only the library.
const hud_images_api &library_to_write(const std::string &path) {
    try {
        return image_library();
    } catch (const ImageError &e) {
        throw ImageError("image " + path + ": cannot write it: " + e.what());
    }
}

}  // namespace

void write_image(const std::string &path, const Frame &frame) {
    // Tested before the temporary is made, so an empty frame touches nothing on disk.
    if (frame.empty()) throw ImageError("image " + path + ": the frame has no pixels");
    write_through_temporary(path, [&](const std::string &temp) {
        // The format is judged by `path`, since the temporary's name ends in ".tmp-", the process
        // id and a number, which says nothing of it.
        if (written_as_png(path)) {
            write_png(path, temp, frame);
            return;
        }
        const hud_images_api &api = library_to_write(path);
        char error[kErrorSize] = "";
        if (api.write(path.c_str(), temp.c_str(), frame.data(), frame.width(), frame.height(), error, sizeof error) !=
            0)
            throw ImageError(error);
    });
}

void write_wide_image(const std::string &path, WideFrame &wide, const Frame &out, const std::string &compression) {
    // The library gets bare pointers to both sets of pixels and no size, so their lengths must
    // agree before the call.
    if (wide.seen().size() != out.bytes().size())
        throw ImageError("image " + path + ": the frame is " + std::to_string(out.width()) + "x" +
                         std::to_string(out.height()) + ", not the size of its background");
    write_through_temporary(path, [&](const std::string &temp) {
        const hud_images_api &api = library_to_write(path);
        char error[kErrorSize] = "";
        if (api.write_kept(wide.file(), path.c_str(), temp.c_str(), wide.seen().data(), out.data(),
                           compression.empty() ? nullptr : compression.c_str(), error, sizeof error) != 0)
            throw ImageError(error);
    });
}

std::string narrowed_background(const std::string &background, const std::string &output) {
    char message[kErrorSize] = "";
    // Zero means there is nothing to warn of. A library that cannot be loaded makes this throw
    // rather than return an empty text.
    if (image_library().narrowed(background.c_str(), output.c_str(), message, sizeof message) == 0) return "";
    return message;
}

void let_image_library_use_threads() {
    // Swallowing the error loses nothing: the failed load is remembered, and the next call that
    // needs the library throws it.
    try {
        image_library().use_threads(0);
    } catch (const ImageError &) {
    }
}

bool image_format_writes(const std::string &path) {
    // The PNG test comes first, so a .png name is answered without loading the library; for other
    // names a failed load throws.
    return written_as_png(path) || image_library().can_write(path.c_str()) != 0;
}

}  // namespace standin
