#include "standin/cli/render_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <tuple>

#include "standin/cli/cli_values.h"
#include "standin/frames/output_temps.h"
#include "standin/frames/raw_pipe.h"
#include "standin/frames/write_all.h"
#include "standin/host/install_paths.h"
#include "standin/render/interrupt.h"
#include "standin/render/outline_layers.h"
#include "standin/render/parallel_render.h"
#include "standin/render/progress.h"
#include "standin/render/stream_render.h"
#include "standin/scene/builtin_demo.h"

namespace standin {

std::string default_module_path() { return find_companion(executable_folder(), "ovra_hud.p").string(); }

FrameRange parse_frame_range(const std::string &text) {
    const auto bad = [&] {
        return UsageError("--frames " + text + ": expected A-B (first and last frame) or one frame A");
    };
    // One whole number, optionally negative, starting at pos.
    std::size_t pos = 0;
    const auto number = [&]() -> int {
        const std::size_t begin = pos;
        if (pos < text.size() && text[pos] == '-') ++pos;
        const std::size_t digits = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        if (pos == digits) throw bad();
        const std::string s = text.substr(begin, pos - begin);
        errno = 0;
        const long long v = std::strtoll(s.c_str(), nullptr, 10);
        if (errno == ERANGE || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            throw UsageError("--frames " + text + ": frame " + s + " is out of range");
        return static_cast<int>(v);
    };
    FrameRange r;
    r.first = number();
    r.last = r.first;
    if (pos < text.size()) {
        if (text[pos] != '-') throw bad();
        ++pos;
        r.last = number();
    }
    if (pos != text.size()) throw bad();
    if (r.last < r.first)
        throw UsageError("--frames " + text + ": the last frame comes before the first; give A-B with A <= B");
    return r;
}

int effective_jobs(const RenderOptions &options, long frames) {
    if (options.worker || options.worker_program.empty()) return 1;
    const bool through_pipes = options.output == "-" || options.background == "-";
    if (through_pipes && options.jobs <= 1) return 1;
    long jobs = options.jobs;
    if (jobs <= 0) {
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        jobs = cores > 0 ? cores : 1;
    }
    return static_cast<int>(std::max(1L, std::min(jobs, frames)));
}

namespace {

// Thrown between frames when the user asked the render to stop.
struct Interrupted {};

// The scene with the command line's changes: size, background, --hud-only.
Scene prepare_scene(const RenderOptions &options, bool &stdin_frames) {
    Scene scene = options.scene.empty() ? builtin_demo_scene() : Scene::load(options.scene);
    stdin_frames = false;
    try {
        if (!options.size.empty()) scene.size = parse_size(options.size);
        if (options.hud_only && !options.background.empty())
            throw UsageError("--hud-only renders onto transparent black; leave out --background " + options.background);
        // --outline: every filter outlined, over what the scene stores.
        if (options.outline) {
            const Outline outline = parse_outline(*options.outline);
            for (FilterSpec &f : scene.filters) f.outline = outline;
        }
        if (options.hud_only) {
            scene.background = Background{};
            scene.background.kind = Background::Color;
            scene.background.color = {0, 0, 0, 0};
        }
        if (!options.background.empty()) {
            const BackgroundChoice b = parse_background(options.background);
            Background bg;
            switch (b.kind) {
                case BackgroundChoice::Color:
                    bg.kind = Background::Color;
                    bg.color = b.color;
                    break;
                case BackgroundChoice::Sky: bg.kind = Background::Sky; break;
                case BackgroundChoice::Stdin:
                    // Raw frames have no size of their own: the frame size is
                    // --size, or the scene's.
                    stdin_frames = true;
                    if (options.size.empty() && !scene.size)
                        throw UsageError("--background -: raw frames on standard input need a size; give --size WxH");
                    break;
                case BackgroundChoice::Images:
                    try {
                        FramePattern check(b.images);
                    } catch (const PatternError &e) {
                        throw UsageError(std::string("--background: ") + e.what());
                    }
                    // Relative to the working folder, as every path of the command line.
                    bg.kind = Background::Images;
                    bg.images = bg.images_path = b.images;
                    break;
            }
            scene.background = bg;
        }
    } catch (const ValueError &e) {
        throw UsageError(e.what());
    }
    return scene;
}

// The worker command line for one chunk: this command with the same options
// on the chunk's frames.
std::vector<std::string> worker_argv(const RenderOptions &o, const std::string &module, const FrameChunk &chunk) {
    std::vector<std::string> a{o.worker_program, "render"};
    if (!o.scene.empty()) a.push_back(o.scene);
    a.insert(a.end(), {"-o", o.output, "--frames", std::to_string(chunk.first) + "-" + std::to_string(chunk.last),
                       "--module", module, "--jobs", "1", "--worker"});
    if (!o.size.empty()) a.insert(a.end(), {"--size", o.size});
    if (!o.background.empty()) a.insert(a.end(), {"--background", o.background});
    if (o.hud_only) a.push_back("--hud-only");
    if (o.outline) a.insert(a.end(), {"--outline", *o.outline});
    if (o.quiet) a.push_back("--quiet");
    return a;
}

// The frame size of a render: the scene's, or that of its background images.
std::pair<int, int> frame_size(const Scene &scene, int first_frame) {
    if (scene.background.kind != Background::Images || scene.size) return {scene.width(), scene.height()};
    try {
        return BackgroundSource(scene).size(first_frame);
    } catch (const ImageError &e) {
        throw RenderError(std::string("background ") + e.what());
    }
}

// Worker K of a render through pipes: renders the frames the parent asks
// for, in rising order, each after the frames it skipped at 1x1.
int serve_stream(const RenderOptions &options, const Scene &scene, Renderer &renderer, OutlineLayers *outlines,
                 bool stdin_frames, bool to_stdout, std::optional<FramePattern> &pattern) {
    const auto [w, h] = frame_size(scene, scene.first_frame);
    const std::size_t frame_bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    StreamSlots slots(options.stream_worker, frame_bytes);
    std::optional<BackgroundSource> background;
    if (!stdin_frames) background.emplace(scene);
    std::optional<PatternSink> sink;
    if (!to_stdout) sink.emplace(*pattern);
    Frame input(stdin_frames ? w : 0, stdin_frames ? h : 0), output;
    int state_frame = scene.first_frame;    // the filters' state is that before this frame
    int n = 0;
    while (slots.next_request(n)) {
        if (n < state_frame)
            throw std::runtime_error("stream worker: frame " + std::to_string(n) + " asked for after frame " +
                                     std::to_string(state_frame - 1));
        renderer.preroll(state_frame, n);
        if (stdin_frames) {
            std::memcpy(input.data(), slots.input(), frame_bytes);
        } else {
            try {
                input = background->frame(n);
            } catch (const ImageError &e) {
                throw RenderError(std::string("background ") + e.what());
            }
        }
        renderer.process(input, output, n);
        if (outlines) outlines->apply(output, n);
        state_frame = n + 1;
        if (to_stdout) {
            if (output.bytes().size() != frame_bytes)
                throw RenderError("frame " + std::to_string(n) + " is " + std::to_string(output.width()) + "x" +
                                  std::to_string(output.height()) + ", the render's frames are " +
                                  std::to_string(w) + "x" + std::to_string(h));
            std::memcpy(slots.output(), output.data(), frame_bytes);
        } else {
            sink->write(n, output);
        }
        StreamSlots::answer(n);
    }
    return kExitOk;
}

}  // namespace

int run_render(const RenderOptions &options, std::ostream &err) {
    const std::string scene_name = options.scene.empty() ? std::string(kBuiltinDemoName) : options.scene;
    // Parse everything the user gave before doing any work.
    std::optional<Scene> scene;
    FrameRange range;
    std::optional<FramePattern> pattern;
    const bool to_stdout = options.output == "-";
    bool stdin_frames = false;
    try {
        scene.emplace(prepare_scene(options, stdin_frames));
        range = {scene->first_frame, scene->last_frame};
        if (!options.frames.empty()) {
            range = parse_frame_range(options.frames);
            if (range.first < scene->first_frame || range.last > scene->last_frame)
                throw UsageError("--frames " + options.frames + ": the scene " + scene_name + " has frames " +
                                 std::to_string(scene->first_frame) + "-" + std::to_string(scene->last_frame) +
                                 "; give a range inside it");
        }
        if (!to_stdout) {
            try {
                pattern.emplace(options.output);
            } catch (const PatternError &e) {
                throw UsageError(std::string("-o: ") + e.what());
            }
            if (!pattern->has_field() && range.count() > 1)
                throw UsageError("-o " + options.output + ": " + std::to_string(range.count()) +
                                 " frames would all go to one file; put a frame field such as %04d in the name");
            check_output_format(pattern->name(range.first));
        }
        // Raw frames are bytes for a program, not for a person at a terminal.
        if (to_stdout && ::isatty(1) == 1)
            throw UsageError("-o -: standard output is a terminal; pipe the raw frames into a program such as ffmpeg, "
                             "or give a file pattern such as out/frame.%04d.png");
        if (stdin_frames && ::isatty(0) == 1)
            throw UsageError("--background -: standard input is a terminal; pipe raw RGBA frames into hud, "
                             "such as from ffmpeg ... -f rawvideo -pix_fmt rgba -");
        if (options.jobs < 0) throw UsageError("--jobs " + std::to_string(options.jobs) + ": give 1 or more worker processes");
    } catch (const UsageError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    } catch (const ValueError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    } catch (const SceneError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    }

    const long frame_count = static_cast<long>(range.last) - range.first + 1;
    Progress progress(frame_count, Progress::wanted(options.quiet) && !options.worker);
    auto say = [&](const std::string &line) {
        progress.clear();
        err << line << "\n";
        err.flush();
    };

    Services services;
    services.on_message([&](const Message &m) {
        if (options.quiet && m.kind != Message::Error) return;
        say("hud: module " + std::string(kind_name(m.kind)) + ": " + m.line1 + (m.line2.empty() ? "" : " / " + m.line2));
    });
    std::shared_ptr<Module> module;
    std::optional<Renderer> renderer;
    std::optional<OutlineLayers> outlines;
    const std::string module_path = options.module.empty() ? default_module_path() : options.module;
    try {
        module = Module::open(module_path);
        renderer.emplace(*scene, module, services);
        if (has_outline(*scene)) outlines.emplace(*scene, module, services);
    } catch (const LoadError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    } catch (const SceneError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    } catch (const FilterError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitRenderFailure;
    }
    renderer->on_unknown_item([&](LWItemID id) {
        if (options.quiet) return;
        if (id == 0) {
            say("hud: warning: the module asked about item 0 (no item), answered with zeros; "
                "the scene may lack an item it needs, such as a camera");
        } else {
            say("hud: warning: the settings name item " + std::to_string(id) + ", which the scene " + scene_name +
                " does not have; it is answered with zeros (hud items lists the scene's items)");
        }
    });
    if (options.hud_only) {
        // "HUD to Alpha" is the fourth int of the HUD's instance record; it
        // is set after the stored settings were loaded, which would reset it.
        for (auto &f : renderer->filters()) static_cast<int *>(f->instance())[3] = 1;
    }

    // Temporaries that a killed render over the same frames left behind.
    std::optional<OutputTemporaries> temps;
    if (pattern && !options.worker) {
        temps.emplace(*pattern, range.first, range.last);
        temps->remove_stale();
    }
    // A stream worker leaves interrupts to its parent, which finishes the
    // frames under way.
    if (options.stream_worker < 0) install_interrupt_handlers();
    const auto interrupted_message = [&] {
        return "hud: interrupted by signal " + std::to_string(interrupt_signal()) +
               "; the frames written are complete, render the rest with --frames";
    };

    const int jobs = effective_jobs(options, frame_count);
    if (jobs > 1 && (to_stdout || stdin_frames)) {
        StreamPlan plan;
        plan.range = range;
        plan.jobs = jobs;
        plan.frames_in = stdin_frames;
        plan.frames_out = to_stdout;
        try {
            std::tie(plan.width, plan.height) = frame_size(*scene, range.first);
        } catch (const RenderError &e) {
            err << "hud: " << e.what() << "\n";
            return kExitRenderFailure;
        }
        outlines.reset();
        renderer.reset();
        module.reset();
        plan.worker_argv = [&](int k) {
            std::vector<std::string> a = worker_argv(options, module_path, {range.first, range.last});
            a.insert(a.end(), {"--stream-worker", std::to_string(k)});
            return a;
        };
        bool stopped = false;
        const int status = run_stream_render(plan, progress, err, [] { return interrupt_signal() != 0; }, stopped);
        progress.finish();
        if (temps) temps->remove_stale();
        if (stopped) {
            err << interrupted_message() << "\n";
            return kExitRenderFailure;
        }
        return status;
    }
    if (jobs > 1) {
        // The module is loaded and its filters made once here, so that a
        // module or scene fault is one message; the workers load their own.
        outlines.reset();
        renderer.reset();
        module.reset();
        std::vector<Worker> workers;
        for (const FrameChunk &c : split_frames(range.first, range.last, jobs))
            workers.push_back({c, worker_argv(options, module_path, c)});
        const int status = run_workers(workers, progress, err, [] { return interrupt_signal() != 0; });
        progress.finish();
        temps->remove_stale();
        if (interrupt_signal()) {
            err << interrupted_message() << "\n";
            return kExitRenderFailure;
        }
        return status;
    }

    try {
        std::optional<BackgroundSource> background;
        std::optional<RawFrameReader> reader;
        if (stdin_frames) reader.emplace(0, scene->width(), scene->height());
        else background.emplace(*scene);
        std::optional<RawFrameWriter> writer;
        std::optional<PatternSink> sink;
        if (to_stdout) writer.emplace(1);
        else sink.emplace(*pattern);

        if (options.stream_worker >= 0)
            return serve_stream(options, *scene, *renderer, outlines ? &*outlines : nullptr, stdin_frames, to_stdout,
                                pattern);
        renderer->preroll(scene->first_frame, range.first);
        // Kept from frame to frame: a raw input is read into the same memory
        // and the filters write into the same output.
        Frame input, output;
        for (int n = range.first;; ++n) {
            if (reader) {
                reader->read_required(input, n);
            } else {
                try {
                    input = background->frame(n);
                } catch (const ImageError &e) {
                    throw RenderError(std::string("background ") + e.what());
                }
            }
            renderer->process(input, output, n);
            if (outlines) outlines->apply(output, n);
            if (writer) writer->write(output, n);
            else sink->write(n, output);
            if (options.worker) (void)write_all(1, std::to_string(n) + "\n");
            progress.frame_done();
            if (n == range.last) break;     // the last frame may be INT_MAX
            if (interrupt_signal()) throw Interrupted{};
        }
    } catch (const RenderError &e) {
        say(std::string("hud: ") + e.what());
        return kExitRenderFailure;
    } catch (const RawPipeError &e) {
        say(std::string("hud: ") + e.what());
        return kExitRenderFailure;
    } catch (const Interrupted &) {
        if (temps) temps->remove_stale();
        say(interrupted_message());
        return kExitRenderFailure;
    } catch (const std::bad_alloc &) {
        say("hud: out of memory while rendering " + scene_name);
        return kExitRenderFailure;
    } catch (const std::runtime_error &e) {
        if (options.stream_worker < 0) throw;
        say(std::string("hud: ") + e.what());
        return kExitRenderFailure;
    }
    progress.finish();
    return kExitOk;
}

}  // namespace standin
