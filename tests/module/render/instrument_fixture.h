// Test doubles for the instrument steps: small working planes installed as
// the frame state, and a fake "LW Item Info" record that answers fixed values
// per item and parameter code and records every query made.
#ifndef HUD_TESTS_MODULE_RENDER_INSTRUMENT_FIXTURE_H
#define HUD_TESTS_MODULE_RENDER_INSTRUMENT_FIXTURE_H

#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "host/lwhost.h"
#include "render/frame_state.h"
#include "render/groups.h"
#include "shell/hudinst.h"
#include "shell/instance.h"

namespace instest {

using Point = std::pair<int, int>;          // (x, y)

// Three planes of w x h bytes, zero-filled, installed as rbuf/gbuf/bbuf with
// the frame parameters; the previous state comes back on destruction.
class Planes {
public:
    Planes(int w, int h, int pixel = 0, int digits = 1)
        : w_(w), h_(h), r_(static_cast<std::size_t>(w) * h), g_(r_.size()), b_(r_.size()) {
        saved_ = {ovra::rbuf, ovra::gbuf, ovra::bbuf};
        saved_params_ = {ovra::i_width, ovra::i_height, ovra::i_pixel, ovra::i_digits};
        ovra::rbuf = r_.data();
        ovra::gbuf = g_.data();
        ovra::bbuf = b_.data();
        ovra::i_width = w;
        ovra::i_height = h;
        ovra::i_pixel = pixel;
        ovra::i_digits = digits;
    }
    ~Planes() {
        ovra::rbuf = saved_[0];
        ovra::gbuf = saved_[1];
        ovra::bbuf = saved_[2];
        ovra::i_width = saved_params_[0];
        ovra::i_height = saved_params_[1];
        ovra::i_pixel = saved_params_[2];
        ovra::i_digits = saved_params_[3];
    }
    Planes(const Planes &) = delete;
    Planes &operator=(const Planes &) = delete;

    int width() const { return w_; }
    int height() const { return h_; }
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = static_cast<std::size_t>(y) * w_ + x;
        return {r_[i], g_[i], b_[i]};
    }
    // Every pixel with a nonzero byte in any plane.
    std::set<Point> lit() const {
        std::set<Point> out;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (at(x, y) != std::array<int, 3>{0, 0, 0}) out.insert({x, y});
        return out;
    }
    // The red byte of every pixel whose red byte is nonzero.
    std::map<Point, int> red() const {
        std::map<Point, int> out;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (int v = at(x, y)[0]) out[{x, y}] = v;
        return out;
    }
    bool same_as(const Planes &o) const { return r_ == o.r_ && g_ == o.g_ && b_ == o.b_; }
    void make_current() {
        ovra::rbuf = r_.data();
        ovra::gbuf = g_.data();
        ovra::bbuf = b_.data();
        ovra::i_width = w_;
        ovra::i_height = h_;
    }

private:
    int w_, h_;
    std::vector<unsigned char> r_, g_, b_;
    std::array<unsigned char *, 3> saved_{};
    std::array<int, 4> saved_params_{};
};

struct Query {
    LWItemID item;
    int code;
    double time;
    bool operator==(const Query &o) const {
        return item == o.item && code == o.code && time == o.time;
    }
};

// The fake item service. Only one lives at a time; it answers through static
// functions that find it in `current`.
class FakeItems {
public:
    FakeItems() {
        current = this;
        table_.first = &first_fn;
        table_.param = &param_fn;
    }
    ~FakeItems() { current = nullptr; }
    FakeItems(const FakeItems &) = delete;
    FakeItems &operator=(const FakeItems &) = delete;

    // The answer to a parameter query of `item` with `code`; unset ones are zeros.
    void set(LWItemID item, int code, double a, double b, double c) {
        answers_[{item, code}] = {a, b, c};
    }
    const ItemInfo *info() const { return &table_; }

    LWItemID camera = 0;                    // what the first-camera query returns
    std::vector<Query> queries;             // parameter queries, in order
    std::vector<std::pair<int, LWItemID>> first_calls;  // (type, parent) of first-item queries

private:
    static LWItemID first_fn(int type, LWItemID parent) {
        current->first_calls.push_back({type, parent});
        return type == LWI_CAMERA ? current->camera : 0;
    }
    static void param_fn(LWItemID item, int code, double time, double vec[3]) {
        current->queries.push_back({item, code, time});
        const auto it = current->answers_.find({item, code});
        const std::array<double, 3> v = it == current->answers_.end() ? std::array<double, 3>{} : it->second;
        vec[0] = v[0];
        vec[1] = v[1];
        vec[2] = v[2];
    }

    inline static FakeItems *current = nullptr;
    ItemInfo table_{};
    std::map<std::pair<LWItemID, int>, std::array<double, 3>> answers_;
};

inline ovra::hudinst defaults() {
    ovra::hudinst inst{};
    ovra::set_defaults(inst);
    return inst;
}

inline ovra::FrameContext context(const FakeItems &items, double sx = 1.0, double sy = 1.0,
                                  int frame = 0, double time = 0.0) {
    ovra::FrameContext ctx;
    ctx.sx = sx;
    ctx.sy = sy;
    ctx.frame = frame;
    ctx.time = time;
    ctx.items = items.info();
    return ctx;
}

// Pixels of a horizontal or vertical run, both ends included.
inline std::set<Point> run(int x1, int y1, int x2, int y2) {
    std::set<Point> out;
    const int sx = x2 > x1 ? 1 : (x2 < x1 ? -1 : 0);
    const int sy = y2 > y1 ? 1 : (y2 < y1 ? -1 : 0);
    for (int x = x1, y = y1;; x += sx, y += sy) {
        out.insert({x, y});
        if (x == x2 && y == y2) break;
    }
    return out;
}

inline std::set<Point> unite(std::initializer_list<std::set<Point>> parts) {
    std::set<Point> out;
    for (const auto &p : parts) out.insert(p.begin(), p.end());
    return out;
}

}  // namespace instest

#endif
