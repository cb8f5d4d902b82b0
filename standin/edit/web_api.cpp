/*
 * Turns the driver's snapshots into the JSON the page draws, and a posted action into a verdict. A
 * post is parsed without exceptions, given a value of the type its control's kind calls for,
 * submitted to the driver, and answered together with the state that follows. Only the shape and
 * integer range of the JSON are judged here; whether the panel is still on top and whether the
 * control takes the value is left to the driver, which decides under its own lock. Nothing is kept
 * between calls: the panels come from snapshots, the scene's data from the options.
 */
#include "standin/edit/web_api.h"

#include <cstdint>
#include <limits>

#include "standin/edit/placement.h"

namespace standin {

using json = nlohmann::json;

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points at a kind
// added later; until it is given a word here it is sent as "?".
const char *kind_text(ControlKind kind) {
    switch (kind) {
    case ControlKind::FileButton: return "file";
    case ControlKind::Num: return "num";
    case ControlKind::Float: return "float";
    case ControlKind::MiniRGB: return "rgb";
    case ControlKind::Bool: return "bool";
    case ControlKind::Choice: return "choice";
    case ControlKind::Popup: return "popup";
    case ControlKind::ItemList: return "items";
    }
    return "?";
}

json value_json(const ControlInfo &c) {
    // Item identifiers are 32-bit unsigned but are held in an int, so an identifier of 4294967295
    // is stored as -1. The cast gives the page the unsigned number back; parse_action does the
    // reverse.
    if (c.kind == ControlKind::ItemList) return static_cast<std::uint32_t>(std::get<int>(c.value));
    struct V {
        json operator()(int v) const { return v; }
        json operator()(const Rgb &v) const { return json::array({v[0], v[1], v[2]}); }
        json operator()(double v) const { return v; }
        json operator()(const std::string &v) const { return v; }
    };
    return std::visit(V{}, c.value);
}

json panel_json(const OpenPanel &p) {
    json controls = json::array();
    for (std::size_t i = 0; i < p.info.controls.size(); ++i) {
        const ControlInfo &c = p.info.controls[i];
        json items = json::array();
        for (const auto &item : c.items) items.push_back({{"id", item.id}, {"name", item.name}});
        // The index is the position in the panel's control list, and it is what an action sends
        // back as "control", so the order here must stay that of the snapshot.
        controls.push_back({{"index", i},
                            {"kind", kind_text(c.kind)},
                            {"label", c.label},
                            {"occurrence", c.occurrence},
                            {"x", c.x},
                            {"y", c.y},
                            {"w", c.w},
                            {"h", c.h},
                            {"label_width", c.label_width},
                            {"value", value_json(c)},
                            {"entries", c.entries},
                            {"items", items},
                            {"has_event", c.has_event}});
    }
    return {{"serial", p.serial},   {"title", p.info.title}, {"width", p.info.width},
            {"height", p.info.height}, {"depth", p.info.depth}, {"controls", controls}};
}

// Integers of JSON that fit an int.
bool json_int(const json &j, int &out) {
    // A number written with a fraction is refused even when it is whole: 3.0 is a float to the
    // JSON library. On any refusal `out` is left as it was.
    if (!j.is_number_integer()) return false;
    // Non-negative integers are read as 64-bit unsigned first. Read as signed,
    // 18446744073709551615 would turn into -1 and pass the range test below.
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
        out = static_cast<int>(v);
        return true;
    }
    const auto v = j.get<std::int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(v);
    return true;
}

// The browser's action as a UserAction, for the panel it names; empty
// message on success.
std::string parse_action(const json &body, const WebSnapshot &snap, std::uint64_t &serial, UserAction &out) {
    if (!body.is_object()) return "the action is not a JSON object";
    // The unsigned test also refuses -1 and 1.0, so the conversion that follows cannot wrap or
    // round.
    if (!body.contains("serial") || !body["serial"].is_number_unsigned()) return "the action names no panel serial";
    serial = body["serial"].get<std::uint64_t>();
    if (!body.contains("kind") || !body["kind"].is_string()) return "the action has no kind";
    const std::string kind = body["kind"];
    // The comma assigns the action and then returns the empty message. OK and Cancel return here
    // because they need neither a control nor a value.
    if (kind == "ok") return out = UserAction::ok(), "";
    if (kind == "cancel") return out = UserAction::cancel(), "";
    if (kind != "set" && kind != "file") return "unknown action kind \"" + kind + "\"";

    int index = -1;
    if (!body.contains("control") || !json_int(body["control"], index)) return "the action names no control";
    // A missing value becomes JSON null, which fails each type test below and so gives a message
    // instead of an exception.
    const json value = body.value("value", json());
    if (kind == "file") {
        if (!value.is_string()) return "a file button takes a file name";
        out = UserAction::file(index, value.get<std::string>());
        return "";
    }
    // All open panels are searched, not just the top one: a panel further down still gives the
    // control's kind, and submit then answers that it is stale. The pointer lives no longer than
    // the caller's snapshot.
    const OpenPanel *panel = nullptr;
    for (const auto &p : snap.panels)
        if (p.serial == serial) panel = &p;
    // A panel that is gone or a control that does not exist: the driver
    // refuses it with the reason.
    if (!panel || index < 0 || index >= static_cast<int>(panel->info.controls.size())) {
        out = UserAction::set(index, 0);
        return "";
    }
    const ControlInfo &c = panel->info.controls[index];
    switch (c.kind) {
    case ControlKind::ItemList: {
        if (!value.is_number_integer()) return "an item list takes an item identifier";
        // A negative number is mapped to the largest 64-bit value, so the one comparison below
        // refuses both -1 and 4294967296.
        const auto id = value.is_number_unsigned() ? value.get<std::uint64_t>() : std::uint64_t(-1);
        if (id > std::numeric_limits<std::uint32_t>::max()) return "an item identifier is 0 to 4294967295";
        out = UserAction::set(index, static_cast<int>(static_cast<std::uint32_t>(id)));
        return "";
    }
    case ControlKind::Float:
        // Integers are accepted too: 3 is handed on as 3.0, since the driver expects a double for
        // this kind.
        if (!value.is_number()) return "\"" + c.label + "\" takes a number";
        out = UserAction::set(index, value.get<double>());
        return "";
    case ControlKind::MiniRGB: {
        Rgb rgb{};
        // The size is tested before the elements are indexed. A failure part way leaves rgb half
        // filled, but then it is not used.
        if (!value.is_array() || value.size() != 3 || !json_int(value[0], rgb[0]) || !json_int(value[1], rgb[1]) ||
            !json_int(value[2], rgb[2]))
            return "\"" + c.label + "\" takes three integers: red, green and blue";
        out = UserAction::set(index, rgb);
        return "";
    }
    case ControlKind::FileButton: return "\"" + c.label + "\" is a file button: press it with a name";
    // The remaining kinds carry an int. A toggle must be posted as 0 or 1, because JSON true is
    // not an integer; the range of a choice or toggle is tested by the driver.
    default: {
        int v = 0;
        if (!json_int(value, v)) return "\"" + c.label + "\" takes an integer";
        out = UserAction::set(index, v);
        return "";
    }
    }
}

}  // namespace

// The -1 keeps the text on one line and the false leaves non-ASCII characters as UTF-8. The
// library's default error handler would throw on a malformed byte.
std::string text_of(const json &j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

namespace {

json handles_json(const PanelInfo &panel) {
    json out = json::array();
    for (const Handle &h : handles_of(panel))
        out.push_back({{"name", h.name}, {"x", h.x_control}, {"y", h.y_control}, {"toggle", h.toggle}, {"on", h.on}});
    return out;
}

}  // namespace

json state_json(const WebSnapshot &s, bool abandoned, const WebOptions &o) {
    json panels = json::array();
    for (const auto &p : s.panels) {
        json panel = panel_json(p);
        panel["handles"] = handles_json(p.info);
        panels.push_back(std::move(panel));
    }
    // The page gets the last five notes: with 7 kept, from is 2. The test guards the unsigned
    // subtraction, which would wrap with fewer than five. note_count lets the page notice notes
    // that are not in the list.
    const std::size_t from = s.notes.size() > 5 ? s.notes.size() - 5 : 0;
    json state{{"version", s.version},
               {"busy", s.busy},
               {"finished", s.finished},
               {"outcome", s.outcome},
               {"abandoned", abandoned},
               {"preview_generation", s.preview_generation},
               {"notes", std::vector<std::string>(s.notes.begin() + from, s.notes.end())},
               {"note_count", s.note_count},
               {"panels", panels},
               {"scene", o.scene_name},
               {"file_folder", o.file_folder},
               {"frames", {{"first", o.first_frame}, {"last", o.last_frame}, {"frame", o.frame}, {"fps", o.fps}}},
               {"size", {o.width, o.height}},
               {"outline", {{"on", o.outline_on}, {"width", o.outline.width}}}};
    // The base size comes from the main panel, the first in the list. With no panel open, as after
    // finish(), the key is absent.
    if (!s.panels.empty()) {
        const auto [w, h] = base_size(s.panels.front().info);
        state["base"] = {w, h};
    }
    return state;
}

WebAnswer answer_action(WebDriver &driver, const WebOptions &options, const std::string &text) {
    // With exceptions turned off, text that is not JSON yields a discarded value, which is tested
    // below before anything reads it.
    json body = json::parse(text, nullptr, false);
    WebSnapshot before = driver.snapshot();
    std::uint64_t serial = 0;
    UserAction action;
    std::string problem = body.is_discarded() ? "the action is not JSON" : parse_action(body, before, serial, action);
    WebDriver::Verdict v;
    if (problem.empty()) {
        v = driver.submit(serial, action);
    } else {
        v.kind = WebDriver::Verdict::Invalid;
        v.message = problem;
    }
    // Both tables are indexed by Verdict::Kind and must keep its order: Stale is 1, which gives
    // "stale" and 409.
    static const char *names[] = {"accepted", "stale", "invalid", "finished"};
    static const int codes[] = {200, 409, 422, 410};
    WebSnapshot after = driver.snapshot();
    // Refused actions were not queued, so there is nothing to wait for. If the wait times out, the
    // answer is still 200 and its state may show busy.
    if (v.kind == WebDriver::Verdict::Accepted) {
        // Answer once the module has played the action and waits for the
        // next one (or the editor has finished).
        after = driver.wait_played(v.version, std::chrono::seconds(20));
    }
    return {codes[v.kind], text_of(json{{"verdict", names[v.kind]},
                                        {"message", v.message},
                                        {"state", state_json(after, driver.abandoned(), options)}})};
}

}  // namespace standin
