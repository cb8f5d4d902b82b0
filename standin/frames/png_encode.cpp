#include "standin/frames/png_encode.h"

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace standin {

namespace {

struct ContextFree {
    void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};

// libspng's reason with what was being done.
void check(int status, const char *doing) {
    if (status != 0) throw std::runtime_error(std::string("PNG encoding failed while ") + doing + ": " + spng_strerror(status));
}

}  // namespace

std::string encode_png(const Frame &frame, PngCompression compression) {
    if (frame.empty()) throw std::runtime_error("cannot encode an empty frame as PNG");

    std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) throw std::runtime_error("PNG encoding failed: out of memory");
    check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1), "choosing a memory buffer");
    const int level = compression == PngCompression::Fast ? 1 : 6;
    check(spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, level), "setting the compression level");
    check(spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING), "choosing the row filters");

    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(frame.width());
    header.height = static_cast<std::uint32_t>(frame.height());
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;   // straight alpha, as the frame holds it
    check(spng_set_ihdr(ctx.get(), &header), "writing the header");
    check(spng_encode_image(ctx.get(), frame.data(), frame.bytes().size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
          "compressing the pixels");

    std::size_t size = 0;
    int error = 0;
    void *buffer = spng_get_png_buffer(ctx.get(), &size, &error);
    check(error, "collecting the file");
    if (!buffer) throw std::runtime_error("PNG encoding failed: no output");
    std::string png(static_cast<const char *>(buffer), size);
    std::free(buffer);
    return png;
}

}  // namespace standin
