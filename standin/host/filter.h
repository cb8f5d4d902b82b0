// One image-filter instance of a loaded module: activation of its
// "ImageFilterHandler" server, the instance's lifecycle, frame passes and
// scene storage of its settings text.
#ifndef STANDIN_FILTER_H
#define STANDIN_FILTER_H

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/lwhost.h"
#include "standin/host/frame.h"
#include "standin/host/loader.h"
#include "standin/host/services.h"

namespace standin {

// The scene-storage buffer: what `load` reads and `save` writes.
inline constexpr std::size_t kSettingsBytes = 4096;

// A filter that cannot be activated or created, or a callback that reported
// an error; the text names the module, the server and the reason.
class FilterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings text as `load` receives it: the first 4096 bytes of text,
// zero-padded to 4096.
std::string settings_buffer(std::string_view text);

// What is stored from the bytes `save` wrote: everything before the first
// zero byte.
std::string stored_settings(std::string_view written);

// Scene storage through an instance's table, for host code that holds a table
// and an instance of its own: `load` once with the 4096-byte buffer of text,
// `save` once, returning every byte written. A callback's error text is
// thrown as FilterError.
void load_settings(const ImageFilterHandler &table, LWInstance instance, std::string_view text);
std::string save_settings_raw(const ImageFilterHandler &table, LWInstance instance);

class Filter {
public:
    // Activates the server (class "ImageFilterHandler") with the services'
    // lookup and creates one instance with the module's defaults. Throws
    // LoadError for an unknown server, FilterError when the activation or
    // create fails.
    Filter(std::shared_ptr<Module> module, Services &services, const std::string &server);
    ~Filter();      // destroys the instance
    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    const std::string &server() const { return server_; }
    const ImageFilterHandler &table() const { return table_; }
    LWInstance instance() const { return instance_; }
    Module &module() const { return *module_; }

    // One frame pass: output becomes input with the filter applied.
    PassStats process(const Frame &input, Frame &output, int frame, double time);
    // The same between pixels held elsewhere, of one size.
    PassStats process(PixelsIn input, PixelsOut output, int frame, double time);

    // Scene storage. `load` gets the text as a 4096-byte zero-padded buffer;
    // `save` returns what the instance wrote, up to its first zero byte.
    // A callback's error text is thrown as FilterError.
    void load(std::string_view text);
    std::string save();
    // What one `save` call wrote, every byte, zeros included.
    std::string save_raw();

    // Copies this instance's settings into another instance of the same server.
    void copy_to(Filter &other);

    std::string description();
    int flags();

private:
    std::shared_ptr<Module> module_;
    std::string server_;
    ImageFilterHandler table_{};
    LWInstance instance_ = nullptr;
};

}  // namespace standin

#endif
