// Parsing through nlohmann's DOM builder with out-of-memory caught at every
// event, and freeing a document from its leaves.
#include "standin/scene/json_document.h"

#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace standin {

namespace {

using json = nlohmann::json;
using DomBuilder = nlohmann::detail::json_sax_dom_parser<json>;

// Passes every event to the DOM builder; a bad_alloc in one stops the
// parse (the event answers false) instead of unwinding through it.
class GuardedBuilder {
public:
    GuardedBuilder(json &doc, bool *duplicate_keys) : builder_(doc, true), duplicate_keys_(duplicate_keys) {}

    bool out_of_memory() const { return out_of_memory_; }

    bool null() { return guard([&] { return builder_.null(); }); }
    bool boolean(bool v) { return guard([&] { return builder_.boolean(v); }); }
    bool number_integer(json::number_integer_t v) { return guard([&] { return builder_.number_integer(v); }); }
    bool number_unsigned(json::number_unsigned_t v) { return guard([&] { return builder_.number_unsigned(v); }); }
    bool number_float(json::number_float_t v, const json::string_t &s) {
        return guard([&] { return builder_.number_float(v, s); });
    }
    bool string(json::string_t &v) { return guard([&] { return builder_.string(v); }); }
    bool binary(json::binary_t &v) { return guard([&] { return builder_.binary(v); }); }
    bool start_object(std::size_t n) {
        return guard([&] {
            if (duplicate_keys_) open_objects_.emplace_back();
            return builder_.start_object(n);
        });
    }
    bool key(json::string_t &v) {
        return guard([&] {
            if (duplicate_keys_ && !open_objects_.empty() && !open_objects_.back().insert(v).second)
                *duplicate_keys_ = true;
            return builder_.key(v);
        });
    }
    bool end_object() {
        return guard([&] {
            if (duplicate_keys_ && !open_objects_.empty()) open_objects_.pop_back();
            return builder_.end_object();
        });
    }
    bool start_array(std::size_t n) { return guard([&] { return builder_.start_array(n); }); }
    bool end_array() { return guard([&] { return builder_.end_array(); }); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string &token, const Exception &e) {
        return builder_.parse_error(position, token, e);     // throws e, as json::parse does
    }

private:
    template <class Event>
    bool guard(Event event) {
        try {
            return event();
        } catch (const std::bad_alloc &) {
            out_of_memory_ = true;
            return false;
        }
    }

    DomBuilder builder_;
    bool out_of_memory_ = false;
    bool *duplicate_keys_;
    std::vector<std::unordered_set<std::string>> open_objects_;     // the keys of each open object
};

}  // namespace

void dismantle_json(json &doc) noexcept {
    // Walks down the last values to a leaf or an empty container and
    // removes it: removing those frees memory and allocates none.
    while (doc.is_structured() && !doc.empty()) {
        json *parent = &doc;
        for (;;) {
            json *last = parent->is_array() ? &parent->get_ref<json::array_t &>().back()
                                            : &std::prev(parent->get_ref<json::object_t &>().end())->second;
            if (last->is_structured() && !last->empty()) {
                parent = last;
                continue;
            }
            if (parent->is_array()) {
                parent->get_ref<json::array_t &>().pop_back();
            } else {
                auto &members = parent->get_ref<json::object_t &>();
                members.erase(std::prev(members.end()));
            }
            break;
        }
    }
    doc = nullptr;
}

json parse_json_document(const std::string &text, bool *duplicate_keys) {
    json doc;
    GuardedBuilder builder(doc, duplicate_keys);
    // A parse error throws from here: memory is not short then, and the
    // usual destructor frees what was built.
    json::sax_parse(text, &builder);
    if (builder.out_of_memory()) {
        dismantle_json(doc);
        throw std::bad_alloc();
    }
    return doc;
}

}  // namespace standin
