// The image library (hud_images.so): reading and writing image files
// through OpenImageIO behind the plain C table of hud_images.h. Everything
// but hud_images_entry is hidden, and no exception leaves a call.
#include "standin/frames/images/hud_images.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include "standin/frames/checked_store.h"

namespace {

namespace OIIO = OIIO_NAMESPACE;

// Copies the message into the caller's buffer, truncated to fit.
void report(char *error, size_t error_size, const std::string &text) {
    if (!error || error_size == 0) return;
    const size_t n = text.size() < error_size - 1 ? text.size() : error_size - 1;
    std::memcpy(error, text.data(), n);
    error[n] = '\0';
}

// A failure on the way, with the message for the caller.
struct Failure {
    std::string text;
};

void read_into(const char *path_c, hud_images_frame_fn frame, void *context) {
    const std::string path(path_c);
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        std::string why = OIIO::geterror();
        if (!std::filesystem::exists(path)) why = "no such file";
        throw Failure{"image " + path + ": cannot read it: " + why};
    }
    const OIIO::ImageSpec &spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.width > 65535 || spec.height > 65535 || spec.nchannels <= 0) {
        throw Failure{"image " + path + ": unsupported size " + std::to_string(spec.width) + "x" +
                      std::to_string(spec.height) + " with " + std::to_string(spec.nchannels) +
                      " channels (up to 65535x65535)"};
    }
    const int w = spec.width, h = spec.height, n = spec.nchannels;
    // The caller sees the size before anything is decoded (a small file
    // may claim a huge one) and may refuse it.
    uint8_t *dst = frame(context, w, h);
    if (!dst) throw std::bad_alloc();
    // Four channels or more go straight into the frame.
    if (n >= 4) {
        if (!in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, dst))
            throw Failure{"image " + path + ": cannot read its pixels: " + in->geterror()};
        in->close();
        return;
    }
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * n);
    if (!in->read_image(0, 0, 0, n, OIIO::TypeDesc::UINT8, pixels.data()))
        throw Failure{"image " + path + ": cannot read its pixels: " + in->geterror()};
    in->close();

    const uint8_t *src = pixels.data();
    const std::size_t count = static_cast<std::size_t>(w) * h;
    for (std::size_t i = 0; i < count; ++i, dst += 4, src += n) {
        if (n == 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
        } else {
            dst[0] = dst[1] = dst[2] = src[0];
            dst[3] = n == 2 ? src[1] : 255;
        }
    }
}

// Stores the encoded file in the temporary file, every write and the close
// checked: OpenImageIO's own file writes do not report a full disk, and
// would leave a short file that looks written.
void store(const std::string &path, const std::string &temp, const std::vector<unsigned char> &bytes) {
    const std::string why = standin::store_checked(temp, bytes.data(), bytes.size());
    if (!why.empty()) throw Failure{"image " + path + ": cannot write it: " + why};
}

// A file in memory for the formats that cannot encode into memory
// themselves: they write it by its name in /proc/self/fd, and its bytes are
// then stored like the others'.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("hud-image", MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    bool made() const { return fd_ >= 0; }
    std::string name() const { return "/proc/self/fd/" + std::to_string(fd_); }

    std::vector<unsigned char> bytes(const std::string &path) const {
        struct stat st {};
        std::vector<unsigned char> out;
        if (::fstat(fd_, &st) == 0) out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Failure{"image " + path + ": cannot write it: its encoded bytes cannot be read back from memory"};
            done += static_cast<std::size_t>(n);
        }
        return out;
    }

private:
    int fd_;
};

void write_from(const std::string &path, const std::string &temp, const uint8_t *rgba, int width, int height) {
    auto out = OIIO::ImageOutput::create(path);
    if (!out) {
        throw Failure{"image " + path + ": no image format for this file name (" + OIIO::geterror() +
                      "); use an extension such as .png, .exr, .tif or .jpg"};
    }
    const bool alpha = out->supports("alpha");
    const int n = alpha ? 4 : 3;
    OIIO::ImageSpec spec(width, height, n, OIIO::TypeDesc::UINT8);
    if (alpha) {
        spec.alpha_channel = 3;
        spec.attribute("oiio:UnassociatedAlpha", 1);
    }
    // Every format encodes into memory: into a buffer when it can (all common
    // ones), else into a memory file; the bytes are then stored with their
    // errors checked. Only when no memory file can be made does the format
    // write the temporary file itself.
    std::vector<unsigned char> encoded;
    OIIO::Filesystem::IOVecOutput memory(encoded);
    const bool in_buffer = out->supports("ioproxy") && out->set_ioproxy(&memory);
    std::optional<MemoryFile> file;
    if (!in_buffer) file.emplace();
    const bool in_file = file && file->made();
    if (!out->open(in_file ? file->name() : temp, spec)) {
        std::remove(temp.c_str());
        throw Failure{"image " + path + ": cannot write it: " + out->geterror() +
                      "; check that the folder exists and is writable"};
    }
    // The rows go out in bands, so that a format that stores other values
    // than bytes (EXR stores halves) converts a band at a time instead of
    // holding a converted copy of the whole frame, and a format without
    // alpha takes a band's colours without a copy of the whole frame.
    constexpr int kBand = 64;
    const std::size_t row_pixels = static_cast<std::size_t>(width);
    std::vector<uint8_t> rgb;
    bool ok = true;
    for (int y = 0; ok && y < height; y += kBand) {
        const int rows = std::min(kBand, height - y);
        const uint8_t *band = rgba + static_cast<std::size_t>(y) * row_pixels * 4;
        if (!alpha) {
            const std::size_t count = row_pixels * static_cast<std::size_t>(rows);
            rgb.resize(count * 3);
            for (std::size_t i = 0; i < count; ++i) {
                rgb[i * 3] = band[i * 4];
                rgb[i * 3 + 1] = band[i * 4 + 1];
                rgb[i * 3 + 2] = band[i * 4 + 2];
            }
            band = rgb.data();
        }
        ok = out->write_scanlines(y, y + rows, 0, OIIO::TypeDesc::UINT8, band);
    }
    std::string why = ok ? "" : out->geterror();
    if (!out->close() && ok) {
        ok = false;
        why = out->geterror();
    }
    if (!ok) {
        std::remove(temp.c_str());
        throw Failure{"image " + path + ": cannot write it: " + why};
    }
    if (in_buffer) store(path, temp, encoded);
    if (in_file) store(path, temp, file->bytes(path));
}

// Runs one image call and turns whatever it throws into the error text for
// `path` ("read" or "write" says which). Returns 0 when it went through, 1
// when it failed.
template <typename Call>
int guarded(const char *path, const char *verb, char *error, size_t error_size, Call call) {
    try {
        call();
        return 0;
    } catch (const Failure &f) {
        report(error, error_size, f.text);
    } catch (const std::bad_alloc &) {
        report(error, error_size, std::string("image ") + path + ": not enough memory to " + verb + " it");
    } catch (const std::exception &e) {
        report(error, error_size, std::string("image ") + path + ": cannot " + verb + " it: " + e.what());
    } catch (...) {
        report(error, error_size,
               std::string("image ") + path + ": cannot " + verb + " it: unknown failure in OpenImageIO");
    }
    return 1;
}

int read_image(const char *path, hud_images_frame_fn frame, void *context, char *error, size_t error_size) {
    return guarded(path, "read", error, error_size, [&] { read_into(path, frame, context); });
}

int write_image(const char *path, const char *temp, const unsigned char *rgba, int width, int height, char *error,
                size_t error_size) {
    const int failed =
        guarded(path, "write", error, error_size, [&] { write_from(path, temp, rgba, width, height); });
    if (failed) std::remove(temp);
    return failed;
}

int can_write(const char *path) {
    try {
        const bool known = OIIO::ImageOutput::create(path) != nullptr;
        if (!known) (void)OIIO::geterror();   // taken, so that it does not show up in a later message
        return known ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// OpenEXR's pool (it compresses and decompresses blocks) is made when an
// EXR file is first opened, as large as this attribute says; -1 means none.
// OpenImageIO's own pool is left alone: setting its size makes it at once,
// threads and all, for conversions that are small beside a frame's encoding.
void set_exr_threads(int threads) {
    try {
        OIIO::attribute("exr_threads", threads == 1 || threads < 0 ? -1 : threads);
    } catch (...) {
    }
}

void use_threads(int threads) { set_exr_threads(threads); }

const hud_images_api kApi = {HUD_IMAGES_ABI, read_image, write_image, can_write, use_threads};

}  // namespace

extern "C" __attribute__((visibility("default"))) const hud_images_api *hud_images_entry(void) {
    // No threads of its own until the program asks for them.
    static const bool threads_off = [] {
        set_exr_threads(1);
        return true;
    }();
    (void)threads_off;
    return &kApi;
}
