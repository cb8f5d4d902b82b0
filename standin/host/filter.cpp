/*
 * Wraps one image-filter instance of a module behind C++ calls and turns the module's result codes
 * and error texts into FilterError. Construction activates the server, which fills the callback
 * table, and then creates the instance that later calls hand back to those callbacks. Settings
 * travel as text through small read and write callbacks over a fixed-size buffer going in and a
 * growing string coming out. Frame passes go straight to run_pass.
 */
#include "standin/host/filter.h"

#include <algorithm>
#include <cstring>

namespace standin {

// Text of 4096 bytes or more fills the buffer and leaves no zero among its bytes; 5000 bytes lose
// their last 904.
std::string settings_buffer(std::string_view text) {
    std::string buf(kSettingsBytes, '\0');
    const std::size_t n = std::min(text.size(), kSettingsBytes);
    std::memcpy(buf.data(), text.data(), n);
    return buf;
}

// Seven bytes "ab", zero, "cd", zero, zero give "ab"; without a zero byte the whole text is kept.
std::string stored_settings(std::string_view written) {
    const auto zero = written.find('\0');
    return std::string(zero == std::string_view::npos ? written : written.substr(0, zero));
}

Filter::Filter(std::shared_ptr<Module> module, Services &services, const std::string &server)
    : module_(std::move(module)), server_(server) {
    const int result = module_->activate(LW_IMAGEFILTER_HANDLER_CLASS, server, LW_IMAGEFILTER_VERSION,
                                         services.global(), &table_);
    if (result != 0) {
        const char *why = result == 1   ? "it does not support image-filter interface version 2"
                          : result == 2 ? "a host service it needs is missing"
                                        : "it failed";
        throw FilterError("module " + module_->path() + ": activation of image filter \"" + server +
                          "\" returned " + std::to_string(result) + ": " + why);
    }
    // Only these three callbacks are required. The others may be null, so each is tested where it
    // is used.
    if (!table_.create || !table_.destroy || !table_.process) {
        throw FilterError("module " + module_->path() + ": image filter \"" + server +
                          "\" left its create, destroy or process callback empty");
    }
    // Starts null so that a create that fails without giving a reason is still reported, just
    // without the extra text.
    LWError err = nullptr;
    instance_ = table_.create(&err);
    if (!instance_) {
        throw FilterError("module " + module_->path() + ": image filter \"" + server +
                          "\" could not create an instance" + (err ? std::string(": ") + err : ""));
    }
}

// The body runs before module_ is released, so this filter's hold on the module lasts through the
// destroy call.
Filter::~Filter() {
    if (instance_ && table_.destroy) table_.destroy(instance_);
}

PassStats Filter::process(const Frame &input, Frame &output, int frame, double time) {
    return run_pass(table_, instance_, input, output, frame, time);
}

PassStats Filter::process(PixelsIn input, PixelsOut output, int frame, double time) {
    return run_pass(table_, instance_, input, output, frame, time);
}

namespace {

struct ReadSource {
    const std::string *buf;
    std::size_t pos;
};

// Hands out the next bytes and returns how many, 0 once the buffer is used up. pos never passes
// the size, so the subtraction cannot wrap: with 4096 bytes and pos 4000, a request for 200 gets
// 96.
int read_fn(void *data, char *buf, int len) {
    auto *src = static_cast<ReadSource *>(data);
    if (!buf || len <= 0) return 0;
    const std::size_t n = std::min(static_cast<std::size_t>(len), src->buf->size() - src->pos);
    std::memcpy(buf, src->buf->data() + src->pos, n);
    src->pos += n;
    return static_cast<int>(n);
}

void write_fn(void *data, const char *buf, int len) {
    if (!buf || len <= 0) return;
    static_cast<std::string *>(data)->append(buf, static_cast<std::size_t>(len));
}

}  // namespace

// The stand-in host always passes I/O mode 0 (text).
void load_settings(const ImageFilterHandler &table, LWInstance instance, std::string_view text) {
    if (!table.load) return;
    // Must stay alive through the load call, since src only points to it.
    const std::string buf = settings_buffer(text);
    ReadSource src{&buf, 0};
    LoadState state{0, &src, read_fn};
    if (LWError err = table.load(instance, &state))
        throw FilterError(std::string("load failed: ") + err);
}

std::string save_settings_raw(const ImageFilterHandler &table, LWInstance instance) {
    std::string written;
    if (!table.save) return written;
    SaveState state{0, &written, write_fn};
    if (LWError err = table.save(instance, &state))
        throw FilterError(std::string("save failed: ") + err);
    return written;
}

// The free function knows only the table, so the server's name is put in front of its error here.
void Filter::load(std::string_view text) {
    try {
        load_settings(table_, instance_, text);
    } catch (const FilterError &e) {
        throw FilterError("image filter \"" + server_ + "\": " + e.what());
    }
}

std::string Filter::save_raw() {
    try {
        return save_settings_raw(table_, instance_);
    } catch (const FilterError &e) {
        throw FilterError("image filter \"" + server_ + "\": " + e.what());
    }
}

std::string Filter::save() { return stored_settings(save_raw()); }

// Without a copy callback the other instance silently keeps its own settings.
void Filter::copy_to(Filter &other) {
    if (!table_.copy) return;
    if (LWError err = table_.copy(instance_, other.instance_))
        throw FilterError("image filter \"" + server_ + "\": copy failed: " + err);
}

std::string Filter::description() {
    // A missing callback and a null result both become an empty string, as a std::string must not
    // be built from null.
    const char *d = table_.descln ? table_.descln(instance_) : nullptr;
    return d ? d : "";
}

int Filter::flags() { return table_.flags ? table_.flags(instance_) : 0; }

}  // namespace standin
