// A raw RGBA frame seen in place in a regular file: its bytes mapped
// read-only from the file instead of read into memory of our own. The pass
// reads the page cache's own pages, which spares copying every byte of the
// frame once in the kernel and once more through the cache. A file that
// cannot be mapped (a file system without mappings) is read instead.
//
// A mapped file that shrinks under the mapping (someone truncates it while a
// frame is in use) makes a read of the lost pages raise SIGBUS. While a
// MappedFrame lives, SIGBUS prints on standard error that the input was cut
// short and how long it now is, and ends the process with status 1, instead
// of a crash with no word of the input.
#ifndef STANDIN_MAPPED_FRAME_H
#define STANDIN_MAPPED_FRAME_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

class MappedFrame {
public:
    // MapOrRead maps the frame and reads it where it cannot be mapped; Read
    // reads it at once (the path of a file that cannot be mapped).
    enum class How { MapOrRead, Read };

    // Frame `frame` of width x height, whose bytes start at byte `offset` of
    // the regular file open on `fd`; `frames_before` whole frames come before
    // it in the input called `name` (for messages). Throws RawPipeError when
    // the file ends inside or before the frame (the text a read would give)
    // or when reading it fails.
    MappedFrame(int fd, std::size_t offset, int frame, int width, int height, long frames_before,
                const std::string &name, How how = How::MapOrRead);
    ~MappedFrame();
    MappedFrame(const MappedFrame &) = delete;
    MappedFrame &operator=(const MappedFrame &) = delete;

    const uint8_t *data() const { return data_; }

private:
    void read_frame(int fd, std::size_t offset, int frame, const std::string &name);

    std::vector<uint8_t> read_;     // the frame's bytes when they were read
    void *map_ = nullptr;
    std::size_t map_bytes_ = 0;
    const uint8_t *data_ = nullptr;
};

}  // namespace standin

#endif
