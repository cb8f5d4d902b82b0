#include "standin/cli/edit_command.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <new>
#include <optional>
#include <sstream>

#include "standin/cli/render_command.h"
#include "standin/edit/file_press_watch.h"
#include "standin/edit/preview_worker.h"
#include "standin/edit/script_driver.h"
#include "standin/frames/atomic_file.h"
#include "standin/frames/output_temps.h"
#include "standin/host/filter.h"
#include "standin/host/loader.h"
#include "standin/host/panels.h"
#include "standin/host/services.h"
#include "standin/scene/scene.h"
#include "standin/scene/scene_writer.h"

namespace standin {

namespace {

std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Plays the user's part on the terminal: shows each panel that comes on top
// and reads one action a line in the script format, until OK or Cancel.
class TerminalDriver : public PanelDriver {
public:
    TerminalDriver(std::istream &in, std::ostream &out) : in_(in), out_(out) {}

    void on_top(const PanelInfo &panel) override {
        out_ << "\n== " << panel.title << " ==\n";
        for (const auto &c : panel.controls) {
            out_ << "  \"" << c.label << "\"";
            if (c.occurrence > 1) out_ << "#" << c.occurrence;
            out_ << "  (" << type_name(c.kind) << ") = " << value_text(c.value);
            if (!c.entries.empty()) {
                out_ << "  [";
                for (std::size_t i = 0; i < c.entries.size(); ++i) out_ << (i ? "|" : "") << c.entries[i];
                out_ << "]";
            }
            out_ << "\n";
        }
        out_ << "(set LABEL VALUE, pick LABEL ENTRY, file LABEL NAME|--cancel, ok, cancel)\n";
    }

    UserAction next_action(const PanelInfo &panel) override {
        for (std::string line;;) {
            out_ << panel.title << "> " << std::flush;
            if (!std::getline(in_, line)) return UserAction::cancel();
            try {
                ScriptDriver one(line, "input", {});
                if (one.actions().empty()) continue;
                UserAction a = one.next_action(panel);
                if (a.kind != UserAction::Abort) return a;
                out_ << a.reason << "\n";
            } catch (const ScriptError &e) {
                out_ << e.what() << "\n";
            }
        }
    }

private:
    std::istream &in_;
    std::ostream &out_;
};

}  // namespace

CLI::App *add_edit_command(CLI::App &app, EditOptions &options) {
    CLI::App *cmd = app.add_subcommand(
        "edit", "edit the settings of the scene's first filter in the module's panels");
    cmd->add_option("SCENE", options.scene, "the scene file (JSON)")->required();
    cmd->add_option("--script", options.script,
                    "play these user actions (set, pick, file, ok, cancel; see docs/panels.md)");
    cmd->add_option("--module", options.module, "the module file (default: ovra_hud.p beside hud)");
    auto *web = cmd->add_flag("--web", options.web,
                              "edit in a browser: the panels and a live preview on 127.0.0.1; Enter at the "
                              "terminal prints a new address (docs/web-editor.md)");
    cmd->add_option("--port", options.web_options.port, "with --web: the port (default 0: a free one)")->needs(web);
    cmd->add_option("--frame", options.web_options.frame, "with --web: the frame the preview shows first")->needs(web);
    web->excludes("--script");
    cmd->add_flag("--preview-worker", options.preview_worker, "")->group("");  // internal: the live preview's process
    return cmd;
}

std::vector<std::string> settings_changes(const std::string &before, const std::string &after) {
    const auto a = words(before), b = words(after);
    const auto &names = settings_field_names();
    std::vector<std::string> out;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string old_value = i < a.size() ? a[i] : "(none)";
        const std::string new_value = i < b.size() ? b[i] : "(none)";
        if (old_value == new_value) continue;
        const std::string name = i < names.size() ? names[i] : "value " + std::to_string(i + 1);
        out.push_back(name + ": " + old_value + " -> " + new_value);
    }
    return out;
}

namespace {

// Passes the user's actions on and watches file button presses
// (file_press_watch.h).
class FileWatch : public PanelDriver {
public:
    explicit FileWatch(PanelDriver &user) : user_(user) {}

    void on_top(const PanelInfo &panel) override {
        watch_.settled();
        user_.on_top(panel);
    }

    UserAction next_action(const PanelInfo &panel) override {
        watch_.settled();
        UserAction action = user_.next_action(panel);
        watch_.played(panel, action);
        return action;
    }

    // Called for every message of the module: an error during a file
    // button's event is that file's failure, said with the file's name.
    void on_message(const Message &m, std::ostream &err) {
        const auto press = watch_.failed(m);
        if (!press) return;
        err << "hud edit: \"" << press->button << "\" failed on the file " << press->file
            << " (the module's message above); check that the file's folder exists and is writable, that the "
               "disk has room, and for a load that the file exists\n";
        ++failures_;
    }

    int failures() const { return failures_; }

private:
    PanelDriver &user_;
    FilePressWatch watch_;
    int failures_ = 0;
};

// What a step of an edit returns when the edit goes on.
constexpr int kGoOn = -1;

// The scene, and the script when one is given, read before anything runs.
struct EditInputs {
    std::optional<Scene> scene;
    std::unique_ptr<ScriptDriver> script;
};

// The module and the instance of the scene's first filter, its stored
// settings loaded.
struct EditTarget {
    std::shared_ptr<Module> module;
    std::unique_ptr<Filter> filter;
    std::string server;
};

// `hud edit SCENE --preview-worker`: the requests of the web editor's live
// preview on standard input, a socket, and the answers there.
int serve_live_preview(const EditOptions &options, std::ostream &err) {
    try {
        const Scene scene = Scene::load(options.scene);
        const auto module = Module::open(options.module.empty() ? default_module_path() : options.module);
        return serve_previews(scene, 0, module, 0);
    } catch (const std::exception &e) {
        err << "hud edit: the live preview cannot start: " << e.what() << "\n";
        return kExitUsage;
    }
}

int refuse_without_driver(const EditOptions &options, bool terminal, std::ostream &err) {
    if (!options.script.empty() || terminal || options.web) return kGoOn;
    err << "hud edit: no script to play and no terminal to ask: use\n"
           "  hud edit SCENE --script FILE\n"
           "with one action a line (set, pick, file, ok, cancel; docs/panels.md describes them)\n";
    return kExitUsage;
}

int read_inputs(const EditOptions &options, EditInputs &inputs, std::ostream &err) {
    try {
        inputs.scene.emplace(Scene::load(options.scene));
        if (!options.script.empty())
            inputs.script = std::make_unique<ScriptDriver>(ScriptDriver::from_file(options.script));
    } catch (const SceneError &e) {
        err << "hud edit: " << e.what() << "\n";
        return kExitUsage;
    } catch (const ScriptError &e) {
        err << "hud edit: " << e.what() << "\n";
        return kExitUsage;
    }
    // The edit ends by writing the scene back: a scene that cannot be
    // written is refused now, before the user's work, not after it.
    std::string target;
    try {
        check_replaceable(options.scene);
        target = write_target(options.scene);
    } catch (const FileError &e) {
        err << "hud edit: scene " << e.what() << "\n";
        return kExitRenderFailure;
    }
    // A hud edit killed while it wrote the scene back leaves its temporary
    // beside the scene (beside the file a link leads to); the scene's next
    // edit removes those of writers that are gone (another edit of the same
    // scene that still runs keeps its own).
    OutputTemporaries::of_file(target).remove_stale();
    if (inputs.scene->filters.empty()) {
        err << "hud edit: scene " << options.scene
            << ": filters: the scene has no filter to edit; add one, such as {\"server\": \"Ovra_HUDBETA\"}\n";
        return kExitUsage;
    }
    return kGoOn;
}

void show_module_messages(Services &services, FileWatch &watch, std::ostream &err) {
    services.on_message([&err, &watch](const Message &m) {
        err << "hud edit: module " << kind_name(m.kind) << ": " << m.line1;
        if (!m.line2.empty()) err << " / " << m.line2;
        err << "\n";
        watch.on_message(m, err);
    });
}

int load_target(const EditOptions &options, const FilterSpec &spec, Services &services, EditTarget &target,
                std::ostream &err) {
    const std::string module_path = options.module.empty() ? default_module_path() : options.module;
    target.server = spec.server;
    try {
        target.module = Module::open(module_path);
        if (!target.module->find(LW_IMAGEFILTER_INTERFACE_CLASS, spec.server)) {
            err << "hud edit: module " << module_path << " has no settings interface (" LW_IMAGEFILTER_INTERFACE_CLASS
                << " \"" << spec.server << "\") for filters[0]; its servers are "
                << describe_servers(*target.module) << "\n";
            return kExitUsage;
        }
        target.filter = std::make_unique<Filter>(target.module, services, spec.server);
        if (spec.settings) target.filter->load(*spec.settings);
    } catch (const LoadError &e) {
        err << "hud edit: " << e.what() << "\n";
        return kExitUsage;
    } catch (const FilterError &e) {
        err << "hud edit: " << e.what() << "\n";
        return kExitRenderFailure;
    }
    return kGoOn;
}

// Opens the module's settings interface with `driver` playing the user's
// part (the script, when there is one), and reports how the panels ended.
int play_panels(const EditOptions &options, Services &services, EditTarget &target, PanelDriver &driver,
                const ScriptDriver *script, std::ostream &err) {
    services.panels().set_driver(&driver);
    const int result = target.module->activate(LW_IMAGEFILTER_INTERFACE_CLASS, target.server, LW_IMAGEFILTER_VERSION,
                                               services.global(), target.filter->instance());
    services.panels().set_driver(nullptr);

    for (const auto &fault : services.panels().faults()) err << "hud edit: panel services: " << fault << "\n";
    if (script)
        for (const auto &report : script->reports()) err << "hud edit: " << report << "\n";
    if (result != 0) {
        err << "hud edit: the module's settings interface failed (result " << result
            << (result == 2 ? ": a host service it needs is missing" : "") << "); " << options.scene
            << " was not changed\n";
        return kExitRenderFailure;
    }
    if (services.panels().aborted()) {
        err << "hud edit: " << services.panels().abort_reason() << "\n"
            << "hud edit: every open panel was cancelled; " << options.scene << " was not changed\n";
        return kExitUsage;
    }
    if (script && script->remaining() > 0) {
        const ScriptAction &next = script->actions()[script->played()];
        err << "hud edit: " << options.script << ":" << next.line << ": " << script->remaining()
            << " action(s) left after the main panel closed; " << options.scene
            << " was not changed (is there an ok too many?)\n";
        return kExitUsage;
    }
    return kGoOn;
}

// Writes the scene back when the settings line changed, saying what changed.
// Returns `status` when that went well: a HUD file that could not be saved
// or loaded fails the edit (status 1), the settings edited kept all the same.
int write_back(const EditOptions &options, const Scene &scene, const std::string &before, const std::string &after,
               int status, std::ostream &out, std::ostream &err) {
    if (after == before) {
        out << "hud edit: no settings changed; " << options.scene << " left as it was\n";
        return status;
    }
    const auto changes = settings_changes(before, after);
    try {
        write_scene_settings(scene, {after});
    } catch (const SceneError &e) {
        err << "hud edit: " << e.what() << "\n";
        return kExitRenderFailure;
    } catch (const FileError &e) {
        err << "hud edit: " << e.what() << "\n";
        return kExitRenderFailure;
    }
    out << "hud edit: " << changes.size() << " value(s) changed:\n";
    for (const auto &c : changes) out << "  " << c << "\n";
    out << "hud edit: wrote " << options.scene << "\n";
    return status;
}

}  // namespace

namespace {

int edit_scene(const EditOptions &options, std::istream &in, std::ostream &out, std::ostream &err, bool terminal) {
    if (options.preview_worker) return serve_live_preview(options, err);
    if (int status = refuse_without_driver(options, terminal, err); status != kGoOn) return status;
    EditInputs inputs;
    if (int status = read_inputs(options, inputs, err); status != kGoOn) return status;
    const Scene &scene = *inputs.scene;

    TerminalDriver typed(in, out);
    FileWatch watch(inputs.script ? static_cast<PanelDriver &>(*inputs.script) : typed);
    Services services;
    // An edit may run for thousands of panels (in the browser above all):
    // what the services record keeps the recent part only.
    services.keep_recent(20);
    services.panels().keep_recent(8, 500);
    services.set_items(&scene);
    show_module_messages(services, watch, err);
    EditTarget target;
    if (int status = load_target(options, scene.filters[0], services, target, err); status != kGoOn) return status;

    const std::string before = target.filter->save();
    if (options.web)
        return run_web_edit({scene, services, target.module, *target.filter, 0}, target.server, options.web_options,
                            before, out, err);
    if (int status = play_panels(options, services, target, watch, inputs.script.get(), err); status != kGoOn)
        return status;
    const int status = watch.failures() > 0 ? kExitRenderFailure : kExitOk;
    return write_back(options, scene, before, target.filter->save(), status, out, err);
}

}  // namespace

int run_edit(const EditOptions &options, std::istream &in, std::ostream &out, std::ostream &err,
             bool terminal) {
    try {
        return edit_scene(options, in, out, err, terminal);
    } catch (const std::bad_alloc &) {
        err << "hud edit: out of memory; " << options.scene
            << " was not changed: free memory, or check that the scene and script are the right files\n";
        return kExitRenderFailure;
    }
}

}  // namespace standin
