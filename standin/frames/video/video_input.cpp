/*
 * Reads one video file through FFmpeg: frames inside the requested span come out as pictures, and
 * packets of the streams that are not decoded travel along with them. read_next() alternates
 * between draining the decoder through receive() and feeding it the next packet, while copied
 * packets gather in riders_ until a picture takes them. start_decoding() may run the first
 * read_next() on a thread; no lock guards the decoder, riders and clock it uses, so next() joins
 * that thread before going on. Pictures borrow the input's scaler cache, so to_rgba() needs the
 * VideoInput still alive.
 */
#include "standin/frames/video/video_input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace hudvideo {

namespace {

std::string seconds_text(double t) {
    char s[32];
    std::snprintf(s, sizeof s, "%.3f s", t);
    return s;
}

bool copied_type(AVMediaType t) {
    return t == AVMEDIA_TYPE_AUDIO || t == AVMEDIA_TYPE_SUBTITLE || t == AVMEDIA_TYPE_DATA ||
           t == AVMEDIA_TYPE_ATTACHMENT;
}

}  // namespace

std::string av_error_text(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(status, text, sizeof text);
    return text;
}

// Packets own what they point to, so the old ones are freed first. The source is cleared because a
// moved-from vector may keep its contents, and a leftover pointer would be freed twice.
Packets &Packets::operator=(Packets &&o) noexcept {
    if (this != &o) {
        for (AVPacket *p : list_) av_packet_free(&p);
        list_ = std::move(o.list_);
        o.list_.clear();
    }
    return *this;
}

Packets::~Packets() {
    for (AVPacket *p : list_) av_packet_free(&p);
}

// Takes ownership of both frames; `kept` is null when no pixel conversion was needed. `rgba_cache`
// stays the VideoInput's.
DecodedPicture::DecodedPicture(AVFrame *decoded, AVFrame *kept, double time, Packets riders,
                               SwsContext **rgba_cache)
    : decoded_(decoded), kept_(kept), time_(time), riders_(std::move(riders)), rgba_cache_(rgba_cache) {}

DecodedPicture::~DecodedPicture() {
    av_frame_free(&decoded_);
    av_frame_free(&kept_);
}

// Reads the decoder's own frame even when a converted copy exists. The scaler is shared between
// pictures, so two of them must not be converted at the same time.
void DecodedPicture::to_rgba(std::uint8_t *rgba) const { frame_to_rgba(decoded_, *rgba_cache_, rgba); }

// Writing into buffers the decoder still refers to would carry the changes into later frames
// predicted from them.
void DecodedPicture::apply_changes(const std::uint8_t *seen, const std::uint8_t *stamped) {
    AVFrame *f = kept();
    // The decoder may still hold the frame's buffers as references.
    const int status = av_frame_make_writable(f);
    if (status < 0) throw std::runtime_error("a frame cannot be made writable: " + av_error_text(status));
    write_changes(f, sample_colour(f), seen, stamped);
}

VideoInput::VideoInput(const std::string &path, const InputOptions &options) : path_(path), options_(options) {
    try {
        open();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so whatever open()
        // had reached is freed here.
        release();
        throw;
    }
}

void VideoInput::open() {
    const std::string &path = path_;
    const auto bad = [&](const std::string &why) { return VideoFailure(VideoFailure::BadInput, path + ": " + why); };
    int status = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (status < 0)
        throw bad("cannot be read as a video: " + av_error_text(status) +
                  (status == AVERROR_INVALIDDATA
                       ? " (not a video, or a file cut short, such as an mp4 without its index)"
                       : ""));
    status = avformat_find_stream_info(format_, nullptr);
    if (status < 0) throw bad("its streams cannot be read: " + av_error_text(status));
    const AVCodec *codec = nullptr;
    video_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (video_ == AVERROR_STREAM_NOT_FOUND) throw bad("has no video stream");
    // There is a video stream but nothing to decode it with. The loop settles on the last such
    // stream, just to name its codec in the message; the container's tag stands in when FFmpeg
    // does not know the codec either.
    if (video_ == AVERROR_DECODER_NOT_FOUND || (video_ >= 0 && !codec)) {
        int any = -1;
        for (unsigned i = 0; i < format_->nb_streams; ++i)
            if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) any = static_cast<int>(i);
        const AVCodecParameters *par = any >= 0 ? format_->streams[any]->codecpar : nullptr;
        const AVCodecDescriptor *d = par ? avcodec_descriptor_get(par->codec_id) : nullptr;
        char tag[AV_FOURCC_MAX_STRING_SIZE] = "?";
        if (par) av_fourcc_make_string(tag, par->codec_tag);
        throw bad("this FFmpeg has no decoder for its video codec " +
                  (d ? std::string(d->name) : "of tag " + std::string(tag) + ", which it does not know") +
                  "; convert it with a program that reads it, or give the frames as images");
    }
    if (video_ < 0) throw bad("its video stream cannot be used: " + av_error_text(video_));
    AVStream *st = format_->streams[video_];
    decoder_ = avcodec_alloc_context3(codec);
    if (!decoder_) throw std::bad_alloc();
    avcodec_parameters_to_context(decoder_, st->codecpar);
    decoder_->pkt_timebase = st->time_base;
    // Zero lets FFmpeg choose the number of threads. With frame threading the decoder holds
    // several frames back, which is why read_next() has to flush it at the end.
    decoder_->thread_count = 0;
    decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    status = avcodec_open2(decoder_, codec, nullptr);
    if (status < 0) throw bad("its " + std::string(codec->name) + " decoder cannot be opened: " + av_error_text(status));
    if (decoder_->width <= 0 || decoder_->height <= 0) throw bad("its video stream has no frame size");
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) throw std::bad_alloc();

    info_.width = decoder_->width;
    info_.height = decoder_->height;
    const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    // info_.fps is a divisor throughout this class, so it must never be zero: 25 stands in when
    // neither rate is usable.
    info_.fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25;
    info_.frames = st->nb_frames;
    // The stream's duration counts in its own time base, the container's in microseconds: 900900
    // units of 1/90000 give 10.01 s, and 12500000 microseconds give 12.5 s.
    info_.duration = st->duration != AV_NOPTS_VALUE  ? st->duration * av_q2d(st->time_base)
                     : format_->duration > 0         ? format_->duration / double(AV_TIME_BASE)
                                                     : 0;
    info_.codec = codec->name;
    const char *fmt = av_get_pix_fmt_name(decoder_->pix_fmt);
    info_.pixel_format = fmt ? fmt : "unknown";
    // No frame has been decoded yet, so an empty one carries the decoder's colour tags to
    // sample_colour().
    AVFrame *probe = av_frame_alloc();
    probe->format = decoder_->pix_fmt;
    probe->colorspace = decoder_->colorspace;
    probe->color_range = decoder_->color_range;
    probe->color_trc = decoder_->color_trc;
    probe->color_primaries = decoder_->color_primaries;
    info_.colour = sample_colour(probe).name;
    av_frame_free(&probe);
    // May be unset; receive() then takes the first decoded frame's timestamp as time zero.
    first_pts_ = st->start_time;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (copied(static_cast<int>(i))) any_copied_ = true;
}

VideoInput::~VideoInput() {
    // The thread uses what release() frees, and destroying a thread that is still joinable ends
    // the program.
    if (decoding_first_.joinable()) decoding_first_.join();
    release();
}

// Works on a half-opened input too, since these FFmpeg calls accept null. The scaler pointers are
// not reset, so it must run just once.
void VideoInput::release() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&format_);
    sws_freeContext(convert_);
    sws_freeContext(to_rgba_);
}

// Lists the span's frame times without decoding, through a second opening of the file, so that the
// reading position of format_ stays where it is. A single video packet without a timestamp makes
// the result empty.
std::vector<double> VideoInput::frame_times() const {
    AVFormatContext *scan = nullptr;
    if (avformat_open_input(&scan, path_.c_str(), nullptr, nullptr) < 0) return {};
    std::vector<int64_t> pts;
    bool all_timed = avformat_find_stream_info(scan, nullptr) >= 0 && video_ < static_cast<int>(scan->nb_streams);
    AVPacket *p = av_packet_alloc();
    while (all_timed && p && av_read_frame(scan, p) >= 0) {
        // Packets flagged for discard are decoded but not shown, so they would count as frames too
        // many.
        if (p->stream_index == video_ && !(p->flags & AV_PKT_FLAG_DISCARD)) {
            if (p->pts == AV_NOPTS_VALUE) all_timed = false;
            else pts.push_back(p->pts);
        }
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&scan);
    if (!all_timed || pts.empty()) return {};
    // Packets come in decoding order: timestamps 0, 3, 1, 2 must become 0, 1, 2, 3.
    std::sort(pts.begin(), pts.end());
    // As before any frame was decoded: the first one decoded ahead is not
    // the caller's yet.
    const int64_t known = first_pending_ ? first_pts_before_ : first_pts_;
    const int64_t first = known != AV_NOPTS_VALUE ? known : pts.front();
    // A quarter frame of slack absorbs rounded timestamps, and must match receive(). At 25 fps it
    // is 0.01 s: with `from` at 2, a frame at 1.995 is kept and one at 1.96 is not.
    const double tb = av_q2d(video_stream()->time_base), quarter = 0.25 / info_.fps;
    std::vector<double> times;
    for (const int64_t t : pts) {
        const double seconds = (t - first) * tb;
        if (seconds >= options_.from - quarter && seconds <= options_.to + quarter) times.push_back(seconds);
    }
    return times;
}

bool VideoInput::copied(int stream) const {
    if (stream == video_ || stream < 0 || stream >= static_cast<int>(format_->nb_streams)) return false;
    const AVStream *s = format_->streams[stream];
    return copied_type(s->codecpar->codec_type) && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// Seconds on the video's clock, whose zero is its first timestamp. Each side is converted with its
// own time base: audio at 96000/48000 is 2.0 s, and a video start of 9000/90000 is 0.1 s, giving
// 1.9 s. A packet without timestamps takes the last decoded frame's time.
double VideoInput::packet_time(const AVPacket *p) const {
    const int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (ts == AV_NOPTS_VALUE) return last_time_;
    const AVRational tb = format_->streams[p->stream_index]->time_base;
    const int64_t ref = first_pts_ == AV_NOPTS_VALUE ? 0 : first_pts_;
    return ts * av_q2d(tb) - ref * av_q2d(video_stream()->time_base);
}

// Counts every call but keeps the text of the first. The frame number is an estimate from the
// time: 2.0 s at 25 fps is frame 50.
void VideoInput::note_damage(double time, const std::string &why) {
    if (damaged_++ == 0)
        first_damage_ = "frame " + std::to_string(std::llround(std::max(0.0, time) * info_.fps)) + " (at " +
                        seconds_text(std::max(0.0, time)) + ") could not be decoded: " + why;
}

// Takes the decoder's frames until it wants more input; a frame in the span
// becomes `out`. True when one was found.
bool VideoInput::receive(std::unique_ptr<Picture> &out) {
    const double quarter = 0.25 / info_.fps;
    while (!video_done_) {
        const int status = avcodec_receive_frame(decoder_, frame_);
        if (status == AVERROR(EAGAIN)) return false;
        if (status == AVERROR_EOF) {
            video_done_ = true;
            return false;
        }
        if (status < 0) {
            // An error is noted, not thrown, so read_next() goes on feeding packets past the
            // damage. The lost frame is assumed to follow the last one by one frame's length.
            note_damage(last_time_ + 1 / info_.fps, av_error_text(status));
            return false;
        }
        const AVRational tb = video_stream()->time_base;
        const int64_t pts = frame_->best_effort_timestamp;
        if (first_pts_ == AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE) first_pts_ = pts;
        // A frame without a timestamp follows the previous one by one frame's length, such as 1.04
        // s after 1.00 s at 25 fps, or starts at 0.
        const double time = pts != AV_NOPTS_VALUE ? (pts - first_pts_) * av_q2d(tb)
                            : last_time_ < 0      ? 0
                                                  : last_time_ + 1 / info_.fps;
        if (pts == AV_NOPTS_VALUE) frame_->pts = first_pts_ + std::llround(time / av_q2d(tb));
        else frame_->pts = pts;
        // Updated before the span is tested, so that estimates also advance over skipped frames.
        last_time_ = time;
        ++decoded_frames_;
        if (frame_->decode_error_flags || (frame_->flags & AV_FRAME_FLAG_CORRUPT))
            note_damage(time, "the decoder found it damaged and concealed what it could");
        // Earlier frames still have to be decoded, since later ones may be predicted from them.
        if (time < options_.from - quarter) {
            av_frame_unref(frame_);
            continue;
        }
        // Frames leave the decoder in display order, so the first one past the end finishes the
        // video.
        if (time > options_.to + quarter) {
            av_frame_unref(frame_);
            video_done_ = true;
            return false;
        }
        if (!origin_set_) {
            origin_set_ = true;
            origin_ = cut() ? frame_->pts : 0;
            // The copied packets before the first kept frame are left out of a cut.
            if (cut()) {
                Packets kept;
                for (AVPacket *&p : riders_.list()) {
                    if (packet_time(p) >= time - quarter) {
                        kept.add(p);
                        // Emptying the slot hands the packet to `kept`; the assignment below then
                        // frees just the packets left behind.
                        p = nullptr;
                    }
                }
                riders_ = std::move(kept);
            }
        }
        AVFrame *decoded = av_frame_alloc();
        if (!decoded) throw std::bad_alloc();
        // Moves the buffers without copying pixels and leaves frame_ blank for the next receive.
        av_frame_move_ref(decoded, frame_);
        AVFrame *kept = nullptr;
        if (kept_format_ != AV_PIX_FMT_NONE && kept_format_ != decoded->format) {
            kept = av_frame_alloc();
            kept->format = kept_format_;
            kept->width = decoded->width;
            kept->height = decoded->height;
            if (!kept || av_frame_get_buffer(kept, 0) < 0) throw std::bad_alloc();
            // Carries over the timestamp and the colour tags, which apply_changes() reads from the
            // frame it writes.
            av_frame_copy_props(kept, decoded);
            convert_ = sws_getCachedContext(convert_, decoded->width, decoded->height,
                                            static_cast<AVPixelFormat>(decoded->format), kept->width, kept->height,
                                            kept_format_, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (!convert_) throw std::runtime_error("no conversion to the encoder's pixel format");
            sws_scale(convert_, decoded->data, decoded->linesize, 0, decoded->height, kept->data, kept->linesize);
        }
        out = std::make_unique<DecodedPicture>(decoded, kept, time, std::move(riders_), &to_rgba_);
        riders_ = Packets();
        return true;
    }
    return false;
}

void VideoInput::start_decoding() {
    if (first_pending_) return;
    // Saved before the thread starts, for frame_times() to use meanwhile.
    first_pts_before_ = first_pts_;
    first_pending_ = true;
    decoding_first_ = std::thread([this] {
        try {
            first_ = read_next();
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is stored for
            // next() to rethrow.
            first_failure_ = std::current_exception();
        }
    });
}

std::unique_ptr<Picture> VideoInput::next() {
    if (!first_pending_) return read_next();
    // Joining is what makes first_ and first_failure_ readable here; later calls decode on the
    // caller's own thread.
    decoding_first_.join();
    first_pending_ = false;
    if (first_failure_) std::rethrow_exception(std::exchange(first_failure_, nullptr));
    return std::move(first_);
}

// Returns the next picture in the span, or null at the end. Copied packets read after the last
// picture stay in riders_.
std::unique_ptr<Picture> VideoInput::read_next() {
    std::unique_ptr<Picture> out;
    const double to_end = options_.to + 1 / info_.fps;
    for (;;) {
        if (receive(out)) return out;
        if (video_done_ && !any_copied_) return nullptr;
        if (at_end_) {
            // A null packet makes the decoder give up the frames it holds back; it is sent once,
            // and the loop then drains them.
            if (!flushed_ && !video_done_) {
                flushed_ = true;
                avcodec_send_packet(decoder_, nullptr);
                continue;
            }
            return nullptr;
        }
        // With the video done, the copied streams are read on to the span's
        // end and a little beyond, since files interleave streams loosely.
        const int status = av_read_frame(format_, packet_);
        if (status < 0) {
            // A read error is noted as damage and then treated as the end, so frames already fed
            // still come out.
            if (status != AVERROR_EOF) note_damage(last_time_ + 1 / info_.fps, "the file ends early: " + av_error_text(status));
            at_end_ = true;
            continue;
        }
        if (packet_->stream_index == video_) {
            if (!video_done_) {
                const int sent = avcodec_send_packet(decoder_, packet_);
                if (sent < 0 && sent != AVERROR(EAGAIN)) note_damage(packet_time(packet_), av_error_text(sent));
            }
            av_packet_unref(packet_);
            continue;
        }
        if (!copied(packet_->stream_index)) {
            av_packet_unref(packet_);
            continue;
        }
        const double t = packet_time(packet_);
        // With `to` at 10 and 25 fps, copied packets from 10.04 s on are dropped, and once the
        // video is done one at 12.04 s or later ends the reading.
        if (std::isfinite(options_.to) && t >= to_end) {
            av_packet_unref(packet_);
            if (video_done_ && t >= to_end + 2) at_end_ = flushed_ = true;
            continue;
        }
        // Until the first kept frame is known, early packets are held and left for receive() to
        // sort out.
        if (cut() && origin_set_ && t < options_.from - 0.25 / info_.fps) {
            av_packet_unref(packet_);
            continue;
        }
        AVPacket *copy = av_packet_alloc();
        if (!copy) throw std::bad_alloc();
        // packet_ is reused for the next read, so its contents move into a packet that riders_
        // owns.
        av_packet_move_ref(copy, packet_);
        riders_.add(copy);
    }
}

}  // namespace hudvideo
