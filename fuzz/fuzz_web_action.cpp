// The web editor's action requests: arbitrary bytes as the body of a POST to
// /api/action, answered by the server's own handler code (not through the
// HTTP library) against a web driver with two panels open: a main panel with
// a control of every kind, and an item panel nested in it. A host thread
// plays the module's part: it takes each action the driver hands over, sets
// the value on its panel, and answers OK or Cancel by closing the panel on
// top and opening the nested one again (a new serial).
//
// In the body, "$S" stands for the serial of the panel on top, "$M" for the
// main panel's and "$G" for one that is gone, so that the fuzzer reaches
// actions the driver takes. Every body must be answered with one of the
// action's statuses and a JSON object naming the verdict; nothing may throw
// out of the handler or crash.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "fuzz_host.h"
#include "standin/edit/web_api.h"

namespace {

using standin::ControlInfo;
using standin::ControlKind;
using standin::PanelInfo;
using standin::UserAction;

ControlInfo control(ControlKind kind, std::string label, standin::ControlValue value) {
    ControlInfo c;
    c.kind = kind;
    c.label = std::move(label);
    c.value = std::move(value);
    return c;
}

PanelInfo main_panel() {
    PanelInfo p;
    p.title = "Ovra HUD";
    p.width = 600;
    p.height = 400;
    p.depth = 1;
    p.controls.push_back(control(ControlKind::Num, "Line X1", 10));
    p.controls.push_back(control(ControlKind::Float, "Scale", 1.5));
    p.controls.push_back(control(ControlKind::MiniRGB, "Colour", standin::Rgb{255, 128, 0}));
    p.controls.push_back(control(ControlKind::Bool, "HUD to Alpha", 0));
    ControlInfo choice = control(ControlKind::Choice, "Mode", 0);
    choice.entries = {"Off", "On", "Blink"};
    p.controls.push_back(choice);
    ControlInfo popup = control(ControlKind::Popup, "Group", 1);
    popup.entries = {"Lines", "Boxes"};
    p.controls.push_back(popup);
    p.controls.push_back(control(ControlKind::FileButton, "Load HUD", std::string()));
    p.controls.push_back(control(ControlKind::Num, "Line X1", -3));   // a second of the same label
    p.controls.back().occurrence = 2;
    return p;
}

PanelInfo item_panel() {
    PanelInfo p;
    p.title = "Radar targets \xff";   // not UTF-8: the answer must still be JSON
    p.width = 300;
    p.height = 200;
    p.depth = 2;
    ControlInfo items = control(ControlKind::ItemList, "Target", 0);
    items.items = {{0x10000001u, "Tower"}, {0xffffffffu, "Wing\xc3"}};
    p.controls.push_back(items);
    p.controls.push_back(control(ControlKind::FileButton, "Save", std::string()));
    return p;
}

// The module's side, on its own thread as in `hud edit --web`.
class FakeHost {
public:
    explicit FakeHost(standin::WebDriver &driver) : driver_(driver) {
        driver_.on_top(panels_[0]);
        driver_.on_top(panels_[1]);
        thread_ = std::thread([this] { run(); });
    }
    ~FakeHost() {
        driver_.abandon("the fuzz target starts a new session");
        thread_.join();
    }

private:
    void run() {
        int top = 1;
        for (;;) {
            const UserAction a = driver_.next_action(panels_[top]);
            if (driver_.abandoned()) return;
            if (a.kind == UserAction::SetValue) {
                panels_[top].controls.at(a.control).value = a.value;
            } else if (a.kind == UserAction::Ok || a.kind == UserAction::Cancel) {
                if (top == 1) {
                    top = 0;            // back to the main panel
                } else {
                    top = 1;            // the main panel stays; its nested panel opens again
                    driver_.on_top(panels_[1]);
                }
            }
        }
    }

    standin::WebDriver &driver_;
    PanelInfo panels_[2] = {main_panel(), item_panel()};
    std::thread thread_;
};

struct Session {
    standin::WebDriver driver;
    standin::WebOptions options;
    FakeHost host{driver};
};

// The driver keeps every action played (the edit history the preview
// replays): a fresh session now and then keeps a long run's memory flat.
Session &session() {
    static std::unique_ptr<Session> s;
    static int inputs = 0;
    if (!s || ++inputs % 50000 == 0) {
        s.reset();
        s = std::make_unique<Session>();
    }
    return *s;
}

std::string with_serials(std::string body, const standin::WebSnapshot &snap) {
    const std::uint64_t top = snap.panels.empty() ? 0 : snap.panels.back().serial;
    const std::uint64_t bottom = snap.panels.empty() ? 0 : snap.panels.front().serial;
    const std::pair<const char *, std::uint64_t> names[] = {{"$S", top}, {"$M", bottom}, {"$G", top > 0 ? top - 1 : 0}};
    for (const auto &[name, serial] : names) {
        for (std::size_t at = body.find(name); at != std::string::npos; at = body.find(name, at))
            body.replace(at, 2, std::to_string(serial));
    }
    return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Session &s = session();
    const std::string body =
        with_serials(std::string(reinterpret_cast<const char *>(data), size), s.driver.snapshot());
    standin::WebAnswer answer;
    try {
        answer = standin::answer_action(s.driver, s.options, body);
    } catch (const std::exception &e) {
        hudfuzz::fail(std::string("an action's body made the handler throw: ") + e.what());
    }
    if (answer.status != 200 && answer.status != 409 && answer.status != 422 && answer.status != 410)
        hudfuzz::fail("an action answered with status " + std::to_string(answer.status));
    const nlohmann::json reply = nlohmann::json::parse(answer.json, nullptr, false);
    if (reply.is_discarded() || !reply.is_object() || !reply.contains("verdict") || !reply["verdict"].is_string())
        hudfuzz::fail("an action's answer is not a JSON object with a verdict: " + answer.json.substr(0, 200));
    if (reply["verdict"] == "finished") hudfuzz::fail("the editor finished: the fake host never finishes it");
    return 0;
}
