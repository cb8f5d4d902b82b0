/*
 * Turns a frame's RGBA pixels into a complete PNG held in a string. encode_png puts a filter byte
 * before each row, deflates all rows in one zlib call, then appends the signature and three
 * chunks, which chunk frames with length and CRC. Failures leave as std::runtime_error, so no
 * partial image is returned.
 */
#include "png_encode.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace standin {

namespace {

// PNG numbers are big-endian; the shifts give that order on any host, so 258 becomes 00 00 01 02.
void put32(std::string &out, std::uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    out.append(b, 4);
}

void chunk(std::string &out, const char type[4], const std::string &data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    // Marked after the length field, because the CRC covers the type and data only.
    const std::size_t start = out.size();
    out.append(type, 4);
    out += data;
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(out.data() + start), static_cast<uInt>(out.size() - start));
    put32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string encode_png(const Frame &frame) {
    if (frame.empty()) throw std::runtime_error("cannot encode an empty frame as PNG");
    const std::size_t row = static_cast<std::size_t>(frame.width()) * 4;

    // Every row with filter type 0 (none) in front.
    std::string raw;
    raw.reserve((row + 1) * frame.height());
    for (int y = 0; y < frame.height(); ++y) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char *>(frame.pixel(0, y)), row);
    }
    // Goes in as the room available and comes back as the bytes used, which the resize below then
    // cuts to.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    // Level 1: the preview is sent over the loopback, speed matters more than size.
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef *>(raw.data()), static_cast<uLong>(raw.size()), 1) != Z_OK)
        throw std::runtime_error("PNG compression failed");
    packed.resize(packed_size);

    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(header, static_cast<std::uint32_t>(frame.width()));
    put32(header, static_cast<std::uint32_t>(frame.height()));
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    header += std::string("\x08\x06\x00\x00\x00", 5);   // 8 bits, RGBA, deflate, filter 0, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace standin
