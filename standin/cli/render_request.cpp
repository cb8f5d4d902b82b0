// `hud render`'s options read and checked into a RenderRequest.
#include "standin/cli/render_request.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "standin/cli/video_command.h"
#include "standin/scene/builtin_demo.h"

namespace standin {

namespace {

VideoSpan parse_video_span(const std::string &span) {
    VideoSpan v;
    char end = 0;
    // The trailing %c catches text after the rate: "1001-1048@24" converts exactly three values,
    // while "1001-1048@24x" converts four and is refused. Written as !(fps > 0), the test also
    // refuses a NaN, which fps <= 0 would let through.
    if (std::sscanf(span.c_str(), "%d-%d@%lf%c", &v.first, &v.last, &v.fps, &end) != 3 || v.last < v.first ||
        !(v.fps > 0))
        throw UsageError("--video-span " + span + ": expected FIRST-LAST@FPS");
    return v;
}

// --background SRC in its type; an image pattern is checked to have at most
// one frame field.
BackgroundChoice read_background(const std::string &text) {
    const BackgroundChoice b = parse_background(text);
    if (b.kind == BackgroundChoice::Images) {
        try {
            // Built only for the PatternError its constructor may throw, and dropped at once; b
            // itself is returned unchanged.
            FramePattern check(b.images);
        } catch (const PatternError &e) {
            throw UsageError(std::string("--background: ") + e.what());
        }
    }
    return b;
}

}  // namespace

FrameRange parse_frame_range(const std::string &text) {
    const auto bad = [&] {
        return UsageError("--frames " + text + ": expected A-B (first and last frame) or one frame A");
    };
    // One whole number, optionally negative, starting at pos.
    std::size_t pos = 0;
    // Reads at pos and leaves pos just after the digits, so the calls below go through the text
    // from left to right. A leading '-' is taken as a sign here, which is why "-5--1" reads as -5,
    // then the separator, then -1.
    const auto number = [&]() -> int {
        const std::size_t begin = pos;
        if (pos < text.size() && text[pos] == '-') ++pos;
        const std::size_t digits = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        if (pos == digits) throw bad();
        const std::string s = text.substr(begin, pos - begin);
        errno = 0;
        const long long v = std::strtoll(s.c_str(), nullptr, 10);
        // strtoll reports a value beyond long long through ERANGE, and the comparison with int's
        // limits catches the rest, so the cast below cannot change the number. errno is cleared
        // first because a successful call leaves an old value in it.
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
    // Text left over, as in "1-5x" or "1-5-9", is refused rather than ignored.
    if (pos != text.size()) throw bad();
    if (r.last < r.first)
        throw UsageError("--frames " + text + ": the last frame comes before the first; give A-B with A <= B");
    return r;
}

RenderRequest read_render_request(const RenderOptions &options) {
    RenderRequest r;
    r.options = options;
    r.scene_name = options.scene.empty() ? std::string(kBuiltinDemoName) : options.scene;
    r.module_path = options.module.empty() ? default_module_path() : options.module;
    try {
        if (!options.size.empty()) r.size = parse_size(options.size);
        if (options.hud_only && !options.background.empty())
            throw UsageError("--hud-only renders onto transparent black; leave out --background " + options.background);
        if (options.outline) r.outline = parse_outline(*options.outline);
        if (!options.background.empty()) r.background = read_background(options.background);
    } catch (const ValueError &e) {
        throw UsageError(e.what());
    }
    // Has to follow the parsing of the background; without --background it is false.
    r.frames_in = r.background && r.background->kind == BackgroundChoice::Stdin;
    if (!options.video_span.empty()) r.video_span = parse_video_span(options.video_span);
    if (!options.frames.empty()) r.frames = parse_frame_range(options.frames);
    r.frames_out = options.output == "-";
    if (!r.frames_out) {
        try {
            // A video name goes through this constructor too; is_video_output below only sets a
            // flag beside the pattern.
            r.pattern.emplace(options.output);
        } catch (const PatternError &e) {
            throw UsageError(std::string("-o: ") + e.what());
        }
    }
    r.video_output = is_video_output(options);
    if (options.jobs < 0) throw UsageError("--jobs " + std::to_string(options.jobs) + ": give 1 or more worker processes");
    // An option left out leaves its optional empty, and video_span tells by that whether to
    // replace a time taken from --frames.
    if (!options.from.empty()) r.from = parse_video_time("--from", options.from);
    if (!options.to.empty()) r.to = parse_video_time("--to", options.to);
    return r;
}

// Option and value are separate arguments, so spaces in a value need no quoting. worker_argv adds
// the list to the end of a chunk's command line.
std::vector<std::string> passed_on_options(const RenderOptions &o) {
    std::vector<std::string> a;
    if (!o.size.empty()) a.insert(a.end(), {"--size", o.size});
    if (!o.background.empty()) a.insert(a.end(), {"--background", o.background});
    if (o.hud_only) a.push_back("--hud-only");
    if (o.outline) a.insert(a.end(), {"--outline", *o.outline});
    if (o.quiet) a.push_back("--quiet");
    if (!o.colorspace.empty()) a.insert(a.end(), {"--colorspace", o.colorspace});
    if (!o.compression.empty()) a.insert(a.end(), {"--compression", o.compression});
    return a;
}

}  // namespace standin
