// The video library's interface: video files in and out through FFmpeg's
// libraries, in a shared object of its own (hud_video.so) that hud opens with
// dlopen the first time a render reads or writes a video file, so that other
// renders never load libavcodec and its codecs.
//
// The library is built with this header in the same build as hud, so the
// interface is C++ classes; hud_video_entry returns the table and kAbi guards
// against a library of another build. Failures are thrown as VideoFailure.
#ifndef STANDIN_FRAMES_VIDEO_HUD_VIDEO_H
#define STANDIN_FRAMES_VIDEO_HUD_VIDEO_H

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace hudvideo {

inline constexpr int kAbi = 3;
inline constexpr const char *kEntry = "hud_video_entry";

// A failure, with what kind of failure it is: a file that cannot be used as
// given (BadInput, BadOption: nothing was done) or a failure while working
// (Output: the output could not be written).
class __attribute__((visibility("default"))) VideoFailure : public std::runtime_error {
public:
    enum Kind { BadInput, BadOption, Output };
    VideoFailure(Kind kind, const std::string &what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct VideoInfo {
    int width = 0;
    int height = 0;
    double fps = 0;             // the stream's average rate (its base rate when the average is unknown)
    long long frames = 0;       // the container's count of frames; 0 when it has none
    double duration = 0;        // seconds; 0 unknown
    std::string codec;          // the codec's name, such as h264
    std::string pixel_format;   // the decoded frames' format, such as yuv420p
    std::string colour;         // the matrix and range the frames are read with, such as "bt709 limited"
};

// One decoded video frame, kept in the footage's own format (or the output's,
// when the encoder cannot take the footage's) beside the copied streams'
// packets that came before it in the file.
class Picture {
public:
    virtual ~Picture() = default;
    // Seconds from the video's first frame.
    virtual double time() const = 0;
    // The frame as 8-bit RGBA display values, converted by the footage's own
    // matrix and range: width x height x 4 bytes, rows without padding.
    // On the thread that calls Input::next, before the next call.
    virtual void to_rgba(std::uint8_t *rgba) const = 0;
    // Writes the pixels whose RGBA in `stamped` differs from `seen` (what
    // to_rgba gave) into the frame's own samples; every other sample is left
    // as decoded. A chroma sample shared by several pixels is recomputed
    // only when one of them changed, from all of them.
    virtual void apply_changes(const std::uint8_t *seen, const std::uint8_t *stamped) = 0;
};

struct InputOptions {
    // The frames kept: those whose time (seconds from the first frame) lies in
    // [from, to]; the copied streams' packets of the same span.
    double from = 0;
    double to = std::numeric_limits<double>::infinity();
};

class Input {
public:
    virtual ~Input() = default;
    virtual const VideoInfo &info() const = 0;
    // The next frame in the kept span, or null at the end. Frames that cannot
    // be decoded are skipped and noted (first_damage).
    virtual std::unique_ptr<Picture> next() = 0;
    // The first frame that could not be decoded, said in words ("" when
    // none), and how many such frames there were.
    virtual std::string first_damage() const = 0;
    virtual long long damaged_frames() const = 0;
    // The times of the span's frames, read from the file's packets without
    // decoding, in order; empty when a packet has no timestamp. Reads the
    // file a second time and leaves next() where it was.
    virtual std::vector<double> frame_times() const = 0;
    // Starts decoding the first frame on a thread of its own, for next() to
    // take, while the caller goes on (scanning the frame times, starting
    // workers). Once the output is made: it chooses the format the frames
    // are kept in.
    virtual void start_decoding() = 0;
};

struct OutputOptions {
    std::string path;           // the final name: its extension chooses the container
    int fd = -1;                // where the bytes go (a temporary file, seekable)
    std::string codec;          // the encoder; empty: the input's codec, or the container's default
    std::string codec_options;  // "key=value:key=value", the encoder's own options
    // Without an input: the frames' size and rate.
    int width = 0;
    int height = 0;
    double fps = 30;
};

class Output {
public:
    virtual ~Output() = default;
    // What the video is written as, such as "h264 (libx264) yuv420p".
    virtual std::string summary() const = 0;
    // A frame of the input, with the packets of the copied streams before it.
    virtual void write(std::unique_ptr<Picture> picture) = 0;
    // A frame of another source (images, a colour), 8-bit RGBA, at `time` seconds.
    virtual void write_rgba(const std::uint8_t *rgba, double time) = 0;
    // Flushes the encoder and writes the container's index: the file is
    // complete. The input's packets after its last frame are copied first.
    virtual void finish() = 0;
};

struct Api {
    int abi = kAbi;
    // Opens a video file; throws VideoFailure (BadInput) naming the file and
    // what is wrong with it.
    std::unique_ptr<Input> (*open_input)(const std::string &path, const InputOptions &options);
    // Makes the output, copying `input`'s other streams, metadata and
    // chapters when given (the input then keeps its frames in the encoder's
    // format). Throws VideoFailure: BadOption for a codec or option that
    // cannot be used, Output when the file cannot be started. The encoder
    // itself is opened on a thread of its own meanwhile: the first write or
    // finish() waits for it and throws what it could not take (BadOption)
    // or a header that cannot be written (Output).
    std::unique_ptr<Output> (*open_output)(const OutputOptions &options, Input *input);
};

}  // namespace hudvideo

extern "C" const hudvideo::Api *hud_video_entry();

#endif
