// A video file read: the best video stream decoded frame by frame, the other
// streams' packets (audio, subtitles, data, attachments) carried along for
// the output to copy untouched, frames outside the kept span dropped.
#ifndef STANDIN_FRAMES_VIDEO_VIDEO_INPUT_H
#define STANDIN_FRAMES_VIDEO_VIDEO_INPUT_H

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "standin/frames/video/hud_video.h"
#include "standin/frames/video/video_colour.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace hudvideo {

// Packets of the copied streams, owned.
class Packets {
public:
    Packets() = default;
    Packets(Packets &&o) noexcept : list_(std::move(o.list_)) {}
    Packets &operator=(Packets &&o) noexcept;
    ~Packets();
    void add(AVPacket *p) { list_.push_back(p); }
    std::vector<AVPacket *> &list() { return list_; }

private:
    std::vector<AVPacket *> list_;
};

class DecodedPicture : public Picture {
public:
    DecodedPicture(AVFrame *decoded, AVFrame *kept, double time, Packets riders, SwsContext **rgba_cache);
    ~DecodedPicture() override;
    double time() const override { return time_; }
    void to_rgba(std::uint8_t *rgba) const override;
    void apply_changes(const std::uint8_t *seen, const std::uint8_t *stamped) override;

    // The frame to encode (in the kept format) and the packets before it.
    AVFrame *kept() { return kept_ ? kept_ : decoded_; }
    Packets &riders() { return riders_; }

private:
    AVFrame *decoded_;
    AVFrame *kept_;     // null: the decoded frame itself is kept
    double time_;
    Packets riders_;
    SwsContext **rgba_cache_;   // the input's: to_rgba runs on the thread that calls next
};

class VideoInput : public Input {
public:
    VideoInput(const std::string &path, const InputOptions &options);
    ~VideoInput() override;

    const VideoInfo &info() const override { return info_; }
    std::unique_ptr<Picture> next() override;
    std::string first_damage() const override { return first_damage_; }
    long long damaged_frames() const override { return damaged_; }
    std::vector<double> frame_times() const override;
    void start_decoding() override;

    // For the output.
    AVFormatContext *format() const { return format_; }
    AVStream *video_stream() const { return format_->streams[video_]; }
    AVCodecContext *decoder() const { return decoder_; }
    // Streams copied to the output, by input index.
    bool copied(int stream) const;
    // The kept frames are converted to this format (the encoder's) when it
    // differs from the decoded one.
    void keep_as(AVPixelFormat format) { kept_format_ = format; }
    // The timestamp, in the video's time base, that becomes 0 in the
    // output: the first kept frame's when the span starts later than the
    // video, else 0 (timestamps kept as they are).
    int64_t origin() const { return origin_; }
    bool cut() const { return options_.from > 0; }
    // The copied packets after the last kept frame.
    Packets take_remaining() { return std::move(riders_); }
    const std::string &path() const { return path_; }

private:
    void open();
    void release();
    std::unique_ptr<Picture> read_next();
    bool receive(std::unique_ptr<Picture> &out);
    void note_damage(double time, const std::string &why);
    double packet_time(const AVPacket *p) const;

    std::string path_;
    InputOptions options_;
    AVFormatContext *format_ = nullptr;
    AVCodecContext *decoder_ = nullptr;
    AVPacket *packet_ = nullptr;
    AVFrame *frame_ = nullptr;
    int video_ = -1;
    VideoInfo info_;
    AVPixelFormat kept_format_ = AV_PIX_FMT_NONE;
    SwsContext *convert_ = nullptr;
    SwsContext *to_rgba_ = nullptr;
    int64_t first_pts_ = AV_NOPTS_VALUE;
    int64_t origin_ = 0;
    bool origin_set_ = false;
    double last_time_ = -1;
    bool video_done_ = false;   // past the span's end or at the end of the stream
    bool flushed_ = false;
    bool at_end_ = false;
    bool any_copied_ = false;
    Packets riders_;
    std::string first_damage_;
    long long damaged_ = 0;
    long long decoded_frames_ = 0;
    // The first frame decoded ahead (start_decoding), or what that threw.
    std::thread decoding_first_;
    std::unique_ptr<Picture> first_;
    std::exception_ptr first_failure_;
    bool first_pending_ = false;
    int64_t first_pts_before_ = AV_NOPTS_VALUE;     // first_pts_ when the decoding ahead started
};

// FFmpeg's error text for a status.
std::string av_error_text(int status);

}  // namespace hudvideo

#endif
