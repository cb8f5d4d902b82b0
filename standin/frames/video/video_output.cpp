// A video file written: the HUD's frames encoded (by default with the
// input's codec and pixel format), the input's other streams, metadata and
// chapters copied untouched, into the container of the file name's
// extension, through a descriptor the caller opened.
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <thread>
#include <vector>

#include "standin/frames/video/hud_video.h"
#include "standin/frames/video/video_colour.h"
#include "standin/frames/video/video_input.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace hudvideo {

namespace {

// The encoder for a codec where several exist: the one known for quality.
const AVCodec *encoder_for(AVCodecID id) {
    // A codec without a preference here, or one whose preferred encoder this FFmpeg was built
    // without, falls through to the library's default encoder for the id. Null comes back only
    // when there is no encoder for it at all.
    const char *preferred = id == AV_CODEC_ID_H264 ? "libx264"
                            : id == AV_CODEC_ID_HEVC ? "libx265"
                            : id == AV_CODEC_ID_PRORES ? "prores_ks"
                            : id == AV_CODEC_ID_VP9 ? "libvpx-vp9"
                                                    : nullptr;
    const AVCodec *c = preferred ? avcodec_find_encoder_by_name(preferred) : nullptr;
    return c ? c : avcodec_find_encoder(id);
}

// Only a definite 0 counts as a refusal; it makes choose_codec fall back to the container's own
// codec and add_streams leave a stream out.
bool container_takes(const AVOutputFormat *format, AVCodecID id) {
    // 1 takes it, 0 does not, below 0 cannot say (then it is tried).
    return avformat_query_codec(format, id, FF_COMPLIANCE_NORMAL) != 0;
}

const char *media_name(AVMediaType t) {
    const char *n = av_get_media_type_string(t);
    return n ? n : "other";
}

// The encoder is opened on a thread of its own (libx264 spends a fifth of a
// second at 1080p zeroing its buffers) while the caller goes on to decode and
// stamp the first frames; the first frame written, or finish(), waits for it
// and throws what the opening threw. Everything the opening needs of the
// input is taken before the thread starts: the input is the caller's again
// as soon as the constructor returns.
class VideoOutput : public Output {
public:
    // prepare() runs on the caller's thread, so a bad option is thrown from here, while a refusal
    // by the encoder or the muxer's header surfaces later, through wait_opened(). The thread
    // captures this, so the object must stay at one address.
    VideoOutput(const OutputOptions &options, VideoInput *input) : options_(options), input_(input) {
        try {
            prepare();
            opening_ = std::thread([this] {
                try {
                    open_encoder_and_header();
                } catch (...) {
                    // An exception leaving a thread's function would end the process, so it is
                    // kept for the caller's thread to rethrow.
                    open_failure_ = std::current_exception();
                }
            });
        } catch (...) {
            // The destructor does not run for an object whose constructor threw, so what prepare()
            // had allocated is freed here.
            release();
            throw;
        }
    }

    ~VideoOutput() override {
        // Joined before release(), because the opening thread works on encoder_ and out_.
        // Destroying a thread that is still joinable would also terminate the process.
        if (opening_.joinable()) opening_.join();
        release();
    }

private:
    // What can be chosen and checked at once: the container, the codec, its
    // pixel format and options, the streams and where the bytes go.
    void prepare() {
        // Guessed from the file name alone; nothing is opened by this path, the bytes go through
        // the descriptor set up in open_io().
        format_ = av_guess_format(nullptr, options_.path.c_str(), nullptr);
        if (!format_)
            throw VideoFailure(VideoFailure::BadOption,
                               "-o " + options_.path + ": no video container has this extension; give .mp4, .mkv, .mov, ...");
        if (avformat_alloc_output_context2(&out_, format_, nullptr, options_.path.c_str()) < 0 || !out_)
            throw std::bad_alloc();
        // The order matters: choosing the codec needs format_, and add_streams() appends to the
        // summary_ that prepare_encoder() starts.
        prepare_encoder();
        add_streams();
        open_io();
    }

    // The slow part: the encoder opened, its parameters given to the video
    // stream, the header written.
    void open_encoder_and_header() {
        const int opened = avcodec_open2(encoder_, codec_, nullptr);
        if (opened < 0)
            throw VideoFailure(VideoFailure::BadOption,
                               "the encoder " + std::string(codec_->name) + " cannot encode " +
                                   std::to_string(encoder_->width) + "x" + std::to_string(encoder_->height) + " " +
                                   av_get_pix_fmt_name(encoder_->pix_fmt) + " with the options given" +
                                   (options_.codec_options.empty() ? std::string()
                                                                   : " (--codec-options " + options_.codec_options + ")") +
                                   ": " + av_error_text(opened) + "; see its options with ffmpeg -h encoder=" +
                                   codec_->name);
        AVStream *video = out_->streams[0];
        // The encoder fills in its final parameters, such as the global headers in extradata,
        // while it opens, so stream 0 can get them only now and must have them before the header
        // is written.
        avcodec_parameters_from_context(video->codecpar, encoder_);
        // This is a request: writing the header may settle on another time base, which is why
        // encode() rescales each packet to the stream's.
        video->time_base = encoder_->time_base;
        video->avg_frame_rate = encoder_->framerate;
        // After the parameters, which would replace them.
        for (const auto &[type, bytes] : video_side_data_) {
            uint8_t *data = av_stream_new_side_data(video, type, bytes.size());
            if (data) std::memcpy(data, bytes.data(), bytes.size());
        }
        AVDictionary *muxer = nullptr;
        const int status = avformat_write_header(out_, &muxer);
        av_dict_free(&muxer);
        if (status < 0) throw failure("its header cannot be written", status);
        header_written_ = true;
        packet_ = av_packet_alloc();
        if (!packet_) throw std::bad_alloc();
    }

    // Waits for the encoder's opening; throws what it threw.
    void wait_opened() {
        // After the first call the thread is no longer joinable and this costs nothing. The join
        // also makes all that the thread wrote, open_failure_ included, visible here. A stored
        // failure is thrown again on each later call.
        if (opening_.joinable()) opening_.join();
        if (open_failure_) std::rethrow_exception(open_failure_);
    }

    // Works on a half-built object too, since the FFmpeg free functions used here accept null. The
    // caller's descriptor is not closed.
    void release() {
        av_packet_free(&packet_);
        avcodec_free_context(&encoder_);
        if (out_) {
            if (out_->pb) {
                // The buffer is freed through the context, not through the pointer open_io()
                // allocated, because libavformat may have replaced it meanwhile.
                // avformat_free_context does not free a custom pb, so that goes first.
                av_freep(&out_->pb->buffer);
                avio_context_free(&out_->pb);
            }
            avformat_free_context(out_);
            out_ = nullptr;
        }
        sws_freeContext(from_rgba_);
        from_rgba_ = nullptr;
        av_frame_free(&rgba_frame_);
    }

public:
    std::string summary() const override { return summary_; }

    void write(std::unique_ptr<Picture> picture) override {
        wait_opened();
        // The cast is unchecked: the picture must be one that VideoInput produced.
        auto *p = static_cast<DecodedPicture *>(picture.get());
        // The packets read before this frame go out ahead of it, which keeps the copied streams
        // close to the video in the file.
        write_copied(p->riders());
        AVFrame *f = p->kept();
        // The encoder's time base is the input stream's, so the origin is subtracted without
        // rescaling: with an origin of 90000, a frame at 93600 is encoded at 3600.
        f->pts -= input_ ? input_->origin() : 0;
        // A decoded frame still carries the type it had in the input, and an encoder may take that
        // as an order to make the same type; cleared, the encoder decides for itself.
        f->pict_type = AV_PICTURE_TYPE_NONE;
        encode(f);
    }

    void write_rgba(const std::uint8_t *rgba, double time) override {
        wait_opened();
        // The frame and the converter are made on the first call and reused, since the size and
        // pixel format are fixed once the encoder is prepared.
        if (!rgba_frame_) {
            rgba_frame_ = av_frame_alloc();
            rgba_frame_->format = encoder_->pix_fmt;
            rgba_frame_->width = encoder_->width;
            rgba_frame_->height = encoder_->height;
            if (av_frame_get_buffer(rgba_frame_, 0) < 0) throw std::bad_alloc();
            from_rgba_ = sws_getContext(encoder_->width, encoder_->height, AV_PIX_FMT_RGBA, encoder_->width,
                                        encoder_->height, encoder_->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (!from_rgba_) throw std::runtime_error("no conversion from RGBA to the encoder's pixel format");
            int *inv = nullptr, *table = nullptr, sr = 0, dr = 0, b = 0, c = 0, s = 0;
            // swscale does not default to the BT.709 matrix, while an output without an input is
            // tagged BT.709. Only the output coefficients are replaced; the ranges, brightness,
            // contrast and saturation are read first and handed back unchanged.
            sws_getColorspaceDetails(from_rgba_, &inv, &sr, &table, &dr, &b, &c, &s);
            sws_setColorspaceDetails(from_rgba_, inv, sr, sws_getCoefficients(SWS_CS_ITU709), dr, b, c, s);
        }
        // The encoder may still hold a reference to the previous frame's buffer; this gives the
        // frame a buffer of its own then, so that the new picture does not overwrite one waiting
        // to be encoded.
        if (av_frame_make_writable(rgba_frame_) < 0) throw std::bad_alloc();
        const uint8_t *src[4] = {rgba, nullptr, nullptr, nullptr};
        // Rows are tightly packed, four bytes a pixel: at a width of 1920 the stride is 7680, and
        // the caller's buffer must hold height times that.
        const int stride[4] = {encoder_->width * 4, 0, 0, 0};
        sws_scale(from_rgba_, src, stride, 0, encoder_->height, rgba_frame_->data, rgba_frame_->linesize);
        // Seconds to ticks, rounded so that floating-point error cannot drop a frame to the tick
        // before: at 25 frames a second the time base is 1/25, and 2.0 seconds gives 50.
        rgba_frame_->pts = std::llround(time / av_q2d(encoder_->time_base));
        encode(rgba_frame_);
    }

    void finish() override {
        wait_opened();
        if (input_) {
            // Packets read after the last kept frame have no picture to travel with, so they are
            // written here, before the encoder is drained and the trailer closes the file.
            Packets rest = input_->take_remaining();
            write_copied(rest);
        }
        // A null frame tells the encoder that no more follow, and the packets it was holding back
        // come out. No frame can be encoded after this.
        encode(nullptr);
        const int status = av_write_trailer(out_);
        if (status < 0) throw failure("its index cannot be written", status);
        // avio_flush returns no status, so a failed write of the last buffered bytes, a full disk
        // for instance, shows only in pb->error.
        avio_flush(out_->pb);
        if (out_->pb->error < 0) throw failure("it cannot be written", out_->pb->error);
    }

private:
    VideoFailure failure(const std::string &what, int status) const {
        return VideoFailure(VideoFailure::Output, options_.path + ": " + what + ": " + av_error_text(status));
    }

    // Tries in turn the codec asked for, the input's own codec if the container takes it, and the
    // container's default. The name asked for may be an encoder's (libx264) or a codec's (h264),
    // the latter going through encoder_for().
    const AVCodec *choose_codec() {
        if (!options_.codec.empty()) {
            const AVCodec *c = avcodec_find_encoder_by_name(options_.codec.c_str());
            if (!c) {
                const AVCodecDescriptor *d = avcodec_descriptor_get_by_name(options_.codec.c_str());
                if (d) c = encoder_for(d->id);
            }
            if (!c || c->type != AVMEDIA_TYPE_VIDEO)
                throw VideoFailure(VideoFailure::BadOption, "--codec " + options_.codec +
                                                                ": this FFmpeg has no video encoder of that name "
                                                                "(`ffmpeg -encoders` lists them)");
            return c;
        }
        if (input_) {
            const AVCodecID id = input_->video_stream()->codecpar->codec_id;
            const AVCodec *c = encoder_for(id);
            if (c && container_takes(format_, id)) return c;
        }
        const AVCodec *c = format_->video_codec != AV_CODEC_ID_NONE ? encoder_for(format_->video_codec) : nullptr;
        if (!c)
            throw VideoFailure(VideoFailure::BadOption,
                               "-o " + options_.path + ": no encoder found for this container; give --codec NAME");
        return c;
    }

    // Keeps the decoder's format when the encoder takes it and can_write_back() accepts it, so
    // that no conversion is needed; otherwise picks the closest of the usable ones. Without an
    // input, the encoder's first usable format is taken.
    AVPixelFormat choose_pixel_format(const AVCodec *codec) {
        const AVPixelFormat wanted = input_ ? input_->decoder()->pix_fmt : AV_PIX_FMT_NONE;
        std::vector<AVPixelFormat> usable;
        for (const AVPixelFormat *f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
            if (can_write_back(*f)) usable.push_back(*f);
        // An encoder that publishes no list gives nothing to choose from, so the input's format is
        // tried as it is, with yuv420p as the fallback.
        if (!codec->pix_fmts) return wanted != AV_PIX_FMT_NONE && can_write_back(wanted) ? wanted : AV_PIX_FMT_YUV420P;
        if (usable.empty())
            throw VideoFailure(VideoFailure::BadOption, "--codec " + std::string(codec->name) +
                                                            ": it takes no pixel format hud can write; give another codec");
        if (wanted == AV_PIX_FMT_NONE) return usable.front();
        for (AVPixelFormat f : usable)
            if (f == wanted) return f;
        // Tells the search whether transparency matters, so that losing an alpha channel counts
        // against a candidate only when the input has one.
        const bool alpha = av_pix_fmt_desc_get(wanted) && (av_pix_fmt_desc_get(wanted)->flags & AV_PIX_FMT_FLAG_ALPHA);
        // The search reads a bare array up to this terminator.
        usable.push_back(AV_PIX_FMT_NONE);
        return avcodec_find_best_pix_fmt_of_list(usable.data(), wanted, alpha, nullptr);
    }

    void set_options(const AVCodec *codec) {
        const std::string name = codec->name;
        // Set before the user's options, so that a crf among them replaces it. The search flag is
        // needed because crf belongs to the encoder's private options, not to the general context.
        if (name == "libx264" || name == "libx265") av_opt_set(encoder_, "crf", "18", AV_OPT_SEARCH_CHILDREN);
        if (options_.codec_options.empty()) return;
        AVDictionary *given = nullptr;
        // A string such as "preset=slow:crf=20" becomes two entries. Parsing may fail after some
        // pairs were stored, so the dictionary is freed on that path as well.
        if (av_dict_parse_string(&given, options_.codec_options.c_str(), "=", ":", 0) < 0) {
            av_dict_free(&given);
            throw VideoFailure(VideoFailure::BadOption, "--codec-options " + options_.codec_options +
                                                            ": expected KEY=VALUE pairs separated by ':'");
        }
        const AVDictionaryEntry *e = nullptr;
        while ((e = av_dict_get(given, "", e, AV_DICT_IGNORE_SUFFIX))) {
            const int status = av_opt_set(encoder_, e->key, e->value, AV_OPT_SEARCH_CHILDREN);
            if (status == AVERROR_OPTION_NOT_FOUND) {
                // Copied before the dictionary is freed, since the entry points into it.
                const std::string key = e->key;
                av_dict_free(&given);
                throw VideoFailure(VideoFailure::BadOption, "--codec-options: the encoder " + name + " has no option " +
                                                                key + " (`ffmpeg -h encoder=" + name + "` lists them)");
            }
            if (status < 0) {
                const std::string pair = std::string(e->key) + "=" + e->value;
                av_dict_free(&given);
                throw VideoFailure(VideoFailure::BadOption, "--codec-options: " + pair + ": the encoder " + name +
                                                                " does not take this value: " + av_error_text(status));
            }
        }
        av_dict_free(&given);
    }

    void prepare_encoder() {
        const AVCodec *codec = codec_ = choose_codec();
        encoder_ = avcodec_alloc_context3(codec);
        if (!encoder_) throw std::bad_alloc();
        encoder_->pix_fmt = choose_pixel_format(codec);
        if (input_) {
            const AVCodecContext *d = input_->decoder();
            const AVStream *st = input_->video_stream();
            encoder_->width = d->width;
            encoder_->height = d->height;
            // Sharing the input's time base lets decoded timestamps pass through exactly, uneven
            // frame spacing included.
            encoder_->time_base = st->time_base;
            // The average rate can be unknown, with a numerator of 0; the stream's base rate
            // stands in, and if that is unknown too the encoder's framerate is left unset.
            const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
            if (rate.num > 0) encoder_->framerate = rate;
            encoder_->sample_aspect_ratio = d->sample_aspect_ratio;
            encoder_->color_range = d->color_range;
            encoder_->color_primaries = d->color_primaries;
            encoder_->color_trc = d->color_trc;
            encoder_->colorspace = d->colorspace;
            encoder_->chroma_sample_location = d->chroma_sample_location;
            encoder_->field_order = d->field_order;
            const std::string n = codec->name;
            const int64_t rate_in = st->codecpar->bit_rate > 0 ? st->codecpar->bit_rate : input_->format()->bit_rate;
            // The input's bit rate, the whole file's if the stream states none, is a target only
            // for the remaining encoders: x264 and x265 work from the crf, and a rate is not
            // passed to ffv1 or the ProRes encoders.
            if (rate_in > 0 && n != "libx264" && n != "libx265" && n != "ffv1" && n.rfind("prores", 0) != 0)
                encoder_->bit_rate = rate_in;
            // From here on VideoInput delivers kept frames in the encoder's format, so write() can
            // pass them on without converting.
            input_->keep_as(encoder_->pix_fmt);
        } else {
            encoder_->width = options_.width;
            encoder_->height = options_.height;
            // A rate of 29.97 becomes 2997/100 and the time base its inverse, so one tick lasts
            // one frame.
            const AVRational rate = av_d2q(options_.fps, 1 << 20);
            encoder_->framerate = rate;
            encoder_->time_base = av_inv_q(rate);
            encoder_->color_range = AVCOL_RANGE_MPEG;
            encoder_->color_primaries = AVCOL_PRI_BT709;
            encoder_->color_trc = AVCOL_TRC_BT709;
            encoder_->colorspace = AVCOL_SPC_BT709;
        }
        encoder_->thread_count = 0;
        // Such containers store the codec's headers once, in the file header, instead of in the
        // stream. The flag must be set before the encoder is opened.
        if (format_->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        set_options(codec);
        const AVCodecDescriptor *d = avcodec_descriptor_get(codec->id);
        // Reads, for example, "h264 (libx264) yuv420p".
        summary_ = std::string(d ? d->name : codec->name) + " (" + codec->name + ") " +
                   av_get_pix_fmt_name(encoder_->pix_fmt);
    }

    static void copy_side_data(const AVStream *from, AVStream *to) {
        for (int i = 0; i < from->nb_side_data; ++i) {
            const AVPacketSideData &sd = from->side_data[i];
            uint8_t *data = av_stream_new_side_data(to, sd.type, sd.size);
            if (data) std::memcpy(data, sd.data, sd.size);
        }
    }

    // The streams: the video's first (its codec's parameters given once the
    // encoder is open), then the input's copied ones.
    void add_streams() {
        AVStream *video = avformat_new_stream(out_, nullptr);
        if (!video) throw std::bad_alloc();
        if (!input_) return;
        const AVFormatContext *in = input_->format();
        const AVStream *ivideo = input_->video_stream();
        av_dict_copy(&out_->metadata, in->metadata, 0);
        av_dict_copy(&video->metadata, ivideo->metadata, 0);
        video->disposition = ivideo->disposition;
        video->sample_aspect_ratio = ivideo->sample_aspect_ratio;
        for (int i = 0; i < ivideo->nb_side_data; ++i) {
            const AVPacketSideData &sd = ivideo->side_data[i];
            // The bytes are copied because the opening thread attaches them after the constructor
            // has returned, when the input must not be touched.
            video_side_data_.emplace_back(sd.type, std::vector<uint8_t>(sd.data, sd.data + sd.size));
        }
        std::string copied, left_out;
        for (unsigned i = 0; i < in->nb_streams; ++i) {
            if (!input_->copied(static_cast<int>(i))) continue;
            const AVStream *is = in->streams[i];
            const AVCodecDescriptor *d = avcodec_descriptor_get(is->codecpar->codec_id);
            const std::string what = std::string(media_name(is->codecpar->codec_type)) + " " + (d ? d->name : "?");
            // A stream the container refuses gets no entry in stream_map_, and write_copied() then
            // skips its packets.
            if (!container_takes(format_, is->codecpar->codec_id)) {
                left_out += (left_out.empty() ? "" : ", ") + what;
                continue;
            }
            AVStream *os = avformat_new_stream(out_, nullptr);
            if (!os) throw std::bad_alloc();
            avcodec_parameters_copy(os->codecpar, is->codecpar);
            // Tags are specific to a container; 0 lets the muxer choose one that fits its own
            // format.
            os->codecpar->codec_tag = 0;
            os->time_base = is->time_base;
            os->disposition = is->disposition;
            av_dict_copy(&os->metadata, is->metadata, 0);
            copy_side_data(is, os);
            // Output indexes close up over left-out streams: with video at 0, audio at 1, a
            // refused stream at 2 and subtitles at 3, the map holds 1 to 1 and 3 to 2.
            stream_map_[static_cast<int>(i)] = os->index;
            copied += (copied.empty() ? "" : ", ") + what;
        }
        if (!copied.empty()) summary_ += "; copied: " + copied;
        if (!left_out.empty()) summary_ += "; left out (the container cannot hold them): " + left_out;
        copy_chapters(in);
    }

    void copy_chapters(const AVFormatContext *in) {
        const int64_t origin = input_->origin();
        const AVRational vtb = input_->video_stream()->time_base;
        for (unsigned i = 0; i < in->nb_chapters; ++i) {
            const AVChapter *c = in->chapters[i];
            // The origin is in the video's time base and the chapter has its own. With a shift of
            // 5000, a chapter from 3000 to 8000 becomes 0 to 3000, and one ending at 5000 or
            // before is dropped.
            const int64_t shift = av_rescale_q(origin, vtb, c->time_base);
            if (c->end <= shift) continue;
            auto *copy = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
            if (!copy) throw std::bad_alloc();
            copy->id = c->id;
            copy->time_base = c->time_base;
            copy->start = std::max<int64_t>(0, c->start - shift);
            copy->end = c->end - shift;
            av_dict_copy(&copy->metadata, c->metadata, 0);
            // Grown with FFmpeg's allocator because avformat_free_context frees the array. If
            // growing fails, the old array still belongs to out_, and only the copy not yet
            // attached is freed by hand.
            auto **list = static_cast<AVChapter **>(
                av_realloc_array(out_->chapters, out_->nb_chapters + 1, sizeof(AVChapter *)));
            if (!list) {
                av_dict_free(&copy->metadata);
                av_free(copy);
                throw std::bad_alloc();
            }
            out_->chapters = list;
            out_->chapters[out_->nb_chapters++] = copy;
        }
    }

    // A single write may take only part of the buffer or be interrupted by a signal, so it goes on
    // until all bytes are out; libavformat gets the full size or an error code.
    static int write_bytes(void *opaque, uint8_t *buf, int size) {
        const int fd = *static_cast<int *>(opaque);
        int done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, buf + done, static_cast<std::size_t>(size - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return AVERROR(errno);
            }
            done += static_cast<int>(n);
        }
        return size;
    }

    static int64_t seek_bytes(void *opaque, int64_t offset, int whence) {
        const int fd = *static_cast<int *>(opaque);
        // libavformat asks for the file's size through the same callback; the position must not
        // move then.
        if (whence == AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
        }
        // AVSEEK_FORCE is a hint of libavformat's own that lseek does not know, so it is masked
        // off.
        const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : at;
    }

    void open_io() {
        constexpr int kBuffer = 1 << 16;
        auto *buffer = static_cast<unsigned char *>(av_malloc(kBuffer));
        if (!buffer) throw std::bad_alloc();
        // The callbacks get a pointer to the fd inside options_, which must therefore live as long
        // as this context. The 1 marks it as writable, and there is no read callback.
        out_->pb = avio_alloc_context(buffer, kBuffer, 1, &options_.fd, nullptr, write_bytes, seek_bytes);
        if (!out_->pb) {
            av_free(buffer);
            throw std::bad_alloc();
        }
        out_->flags |= AVFMT_FLAG_CUSTOM_IO;
    }

    void write_copied(Packets &packets) {
        const int64_t origin = input_ ? input_->origin() : 0;
        const AVRational vtb = input_ ? input_->video_stream()->time_base : AVRational{1, 1};
        for (AVPacket *&p : packets.list()) {
            if (!p) continue;
            const auto to = stream_map_.find(p->stream_index);
            if (to == stream_map_.end()) continue;
            const AVRational itb = input_->format()->streams[p->stream_index]->time_base;
            // With an origin of 90000 in 1/90000, one second, an audio stream in 1/48000 is
            // shifted by 48000, and a packet at 72000 lands at 24000.
            const int64_t shift = av_rescale_q(origin, vtb, itb);
            if (p->pts != AV_NOPTS_VALUE) p->pts -= shift;
            if (p->dts != AV_NOPTS_VALUE) p->dts -= shift;
            av_packet_rescale_ts(p, itb, out_->streams[to->second]->time_base);
            p->stream_index = to->second;
            // The byte position recorded in the input means nothing in the output.
            p->pos = -1;
            // The muxer takes over the packet's data and leaves the packet blank; the AVPacket
            // itself still belongs to the Packets list.
            const int status = av_interleaved_write_frame(out_, p);
            if (status < 0) throw failure("it cannot be written", status);
        }
    }

    // One frame in does not mean one packet out: the encoder may hold frames back to reorder them,
    // so the loop takes whatever is ready and returns when it wants more input or is fully
    // drained.
    void encode(AVFrame *frame) {
        int status = avcodec_send_frame(encoder_, frame);
        if (status < 0 && status != AVERROR_EOF) throw failure("a frame cannot be encoded", status);
        for (;;) {
            status = avcodec_receive_packet(encoder_, packet_);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            if (status < 0) throw failure("a frame cannot be encoded", status);
            // Packets come out in the encoder's time base, while the muxer expects the one its
            // header settled on.
            av_packet_rescale_ts(packet_, encoder_->time_base, out_->streams[0]->time_base);
            packet_->stream_index = 0;
            status = av_interleaved_write_frame(out_, packet_);
            if (status < 0) throw failure("it cannot be written", status);
        }
    }

    OutputOptions options_;
    // Not owned, and null when the frames come only through write_rgba(). It must outlive the last
    // write() and finish(), which ask it for the origin, the time bases and the remaining packets.
    VideoInput *input_;
    const AVCodec *codec_ = nullptr;
    // The input video stream's side data, for the output's video stream.
    std::vector<std::pair<AVPacketSideDataType, std::vector<uint8_t>>> video_side_data_;
    std::thread opening_;
    // Written by the opening thread and read only after the join, so it needs no lock.
    std::exception_ptr open_failure_;
    const AVOutputFormat *format_ = nullptr;
    AVFormatContext *out_ = nullptr;
    AVCodecContext *encoder_ = nullptr;
    // Allocated at the end of the opening and reused for each packet the encoder gives.
    AVPacket *packet_ = nullptr;
    std::map<int, int> stream_map_;     // input stream -> output stream
    std::string summary_;
    bool header_written_ = false;
    SwsContext *from_rgba_ = nullptr;
    AVFrame *rgba_frame_ = nullptr;
};

}  // namespace

// A non-null input must be a VideoInput, as the cast does not check. The output keeps the pointer
// without owning it.
std::unique_ptr<Output> open_video_output(const OutputOptions &options, Input *input) {
    return std::make_unique<VideoOutput>(options, static_cast<VideoInput *>(input));
}

}  // namespace hudvideo
