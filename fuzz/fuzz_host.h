// What the fuzz targets share: the stand-in host's services, the module's
// image filter activated through its own (linked-in) activation function, an
// item source whose every identifier answers with motion taken from the
// input, and one frame pass over a small frame.
#ifndef HUD_FUZZ_FUZZ_HOST_H
#define HUD_FUZZ_FUZZ_HOST_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/lwhost.h"
#include "shell/hudinst.h"
#include "standin/host/frame.h"
#include "standin/host/services.h"

namespace hudfuzz {

// Reads bytes from the front of the input; past its end every read gives zeros.
class Input {
public:
    Input(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    template <typename T>
    T take() {
        T v{};
        const std::size_t n = sizeof(T) < size_ ? sizeof(T) : size_;
        std::memcpy(&v, data_, n);
        data_ += n;
        size_ -= n;
        return v;
    }
    const uint8_t *data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const uint8_t *data_;
    std::size_t size_;
};

// Values for settings that reach the edges: a tag byte picks a small value
// (the switches, choices, colours and coordinates of a small frame), one of a
// table of extremes (the ends of the int range, overflow points of sums,
// squares and scale factors, the base sizes), or the raw bytes that follow.
int pick_int(Input &in);
// A double the same way: zeros of both signs, tiny, huge, infinite and NaN,
// values at the int range's ends, or raw bytes.
double pick_double(Input &in);

// Motion of the scene's items: every identifier is an item; its rotation,
// scaling and world position at a time t are a + b * t per axis, with a and b
// chosen by the identifier among a few sets from the input (any double,
// infinities and NaN included). The first camera is `camera`.
class Items : public standin::ItemSource {
public:
    static constexpr int kSets = 4;
    struct Motion {
        double a[3][3];         // [code: rotation, scaling, position][axis]
        double b[3][3];
    };
    Motion motion[kSets]{};
    LWItemID camera = 0;

    void read(Input &in);
    // The same motion with every double through pick_double.
    void pick(Input &in);

    LWItemID first(int type) const override { return type == LWI_CAMERA ? camera : 0; }
    LWItemID next(LWItemID) const override { return 0; }
    LWItemID firstChild(LWItemID) const override { return 0; }
    LWItemID nextChild(LWItemID, LWItemID) const override { return 0; }
    LWItemID parent(LWItemID) const override { return 0; }
    bool known(LWItemID) const override { return true; }
    int type(LWItemID) const override { return LWI_OBJECT; }
    const char *name(LWItemID) const override { return "item"; }
    void param(LWItemID item, int code, double time, double vec[3]) const override;
};

// The host: services, items and the module's callback table, made once.
struct Host {
    standin::Services services;
    Items items;
    ImageFilterHandler table{};
};
Host &host();

// A new instance of the filter with its defaults; the caller destroys it.
LWInstance create();
void destroy(LWInstance inst);

// The module's load with these bytes as the 4096-byte buffer (zero-padded,
// cut at 4096 bytes).
void load(LWInstance inst, const uint8_t *data, std::size_t size);

// The settings line the module's save writes, every one of its 4096 bytes.
std::string save(LWInstance inst);

// One frame pass over a frame of this size (any size; 0 or negative sizes
// too) filled with a pattern; aborts when the pass wrote outside the frame
// or the output is not one the alpha rule allows.
void pass(LWInstance inst, int width, int height, int frame);

// Aborts with a message: a finding.
[[noreturn]] void fail(const std::string &what);

}  // namespace hudfuzz

#endif
