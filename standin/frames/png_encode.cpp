#include "standin/frames/png_encode.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace standin {

namespace {

struct CompressorFree {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

void put_u32(std::string &out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    out.append(bytes, 4);
}

// One chunk: its length, type, data and the CRC-32 of type and data.
void put_chunk(std::string &out, const char type[4], const uint8_t *data, std::size_t bytes) {
    put_u32(out, static_cast<std::uint32_t>(bytes));
    const std::size_t start = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char *>(data), bytes);
    const auto *typed = reinterpret_cast<const uint8_t *>(out.data() + start);
    put_u32(out, libdeflate_crc32(0, typed, bytes + 4));
}

}  // namespace

std::string encode_png(const Frame &frame, PngCompression compression) {
    if (frame.empty()) throw std::runtime_error("cannot encode an empty frame as PNG");
    const std::size_t row = static_cast<std::size_t>(frame.width()) * 4;
    const std::size_t rows = static_cast<std::size_t>(frame.height());

    // The image data: each row after its filter byte, 0 (none).
    std::unique_ptr<uint8_t[]> scanlines(new uint8_t[(row + 1) * rows]);
    for (std::size_t y = 0; y < rows; ++y) {
        uint8_t *line = scanlines.get() + y * (row + 1);
        line[0] = 0;
        std::memcpy(line + 1, frame.data() + y * row, row);
    }
    const std::size_t raw_bytes = (row + 1) * rows;

    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(compression == PngCompression::Fast ? 1 : 6));
    if (!compressor) throw std::runtime_error("PNG encoding failed: out of memory");
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), raw_bytes);
    std::unique_ptr<uint8_t[]> zlib(new uint8_t[bound]);
    const std::size_t zlib_bytes = libdeflate_zlib_compress(compressor.get(), scanlines.get(), raw_bytes, zlib.get(), bound);
    if (zlib_bytes == 0) throw std::runtime_error("PNG encoding failed while compressing the pixels");
    scanlines.reset();

    std::string png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(8 + 25 + zlib_bytes + zlib_bytes / (1u << 30) * 12 + 12 + 12);
    // The header: width, height, 8 bits a channel, colour type 6 (RGBA with
    // straight alpha, as the frame holds it), deflate, no filter method
    // beyond the standard one, no interlacing.
    std::string header;
    put_u32(header, static_cast<std::uint32_t>(frame.width()));
    put_u32(header, static_cast<std::uint32_t>(frame.height()));
    header.append("\x08\x06\x00\x00\x00", 5);
    put_chunk(png, "IHDR", reinterpret_cast<const uint8_t *>(header.data()), header.size());
    // The data in chunks of at most 1 GiB (a chunk's length is below 2^31).
    constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
    for (std::size_t at = 0; at < zlib_bytes; at += kMaxChunk)
        put_chunk(png, "IDAT", zlib.get() + at, zlib_bytes - at < kMaxChunk ? zlib_bytes - at : kMaxChunk);
    static const uint8_t no_data = 0;
    put_chunk(png, "IEND", &no_data, 0);
    return png;
}

}  // namespace standin
