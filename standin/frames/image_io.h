// Image files as straight (unassociated) RGBA 8-bit frames: the colour and
// alpha of the file exactly, never multiplied or divided by alpha on the way
// in or out; backgrounds of more than 8 bits are also kept whole and written
// back (wide_frame.h), in their own format or another of more than 8 bits. PNG files are written here (png_encode.h, libdeflate); every
// other write, and every read, goes through OpenImageIO, which lives in the
// image library, hud_images.so beside the hud command, opened on the first
// call that needs it (image_library.h): a program that reads no image file
// and writes none but PNG never loads it (its start costs some 0.3 s). When
// it cannot be loaded, such a call throws ImageError naming the places tried.
#ifndef STANDIN_IMAGE_IO_H
#define STANDIN_IMAGE_IO_H

#include <optional>
#include <stdexcept>
#include <string>

#include "standin/frames/wide_frame.h"
#include "standin/host/frame.h"

namespace standin {

// An image that cannot be read or written; the text names the file.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An image whose file gives another size than the one asked for.
class ImageSizeError : public ImageError {
public:
    ImageSizeError(const std::string &what, int width, int height) : ImageError(what), width(width), height(height) {}
    int width, height;      // the file's size
};

// Reads the first subimage: one channel is grey, two grey and alpha, three
// RGB, four or more RGBA (the first four). Images without alpha read as
// alpha 255. Other depths are converted to 8 bits, and a file whose colour
// space is not sRGB (scene-linear OpenEXR) is shown in sRGB; 8-bit frames
// written to such formats go into their linear values, so a file written
// here reads back as the same frame.
Frame read_image(const std::string &path);

// The same for an image that must be width x height: a header that gives
// another size is refused (ImageSizeError) before any pixel is decoded or
// given memory, so a small file claiming a huge size costs nothing.
Frame read_image_of_size(const std::string &path, int width, int height);

// An image whose colour space the colour configuration cannot convert (the
// file's own, or the one named for it): the user names another.
class ColourSpaceError : public ImageError {
public:
    using ImageError::ImageError;
};

// How a background image is read beyond read_image: the colour space of its
// values (empty: the file's own), and where its frame goes, so that a file
// of more than 8 bits whose output holds more than 8 bits is kept whole.
struct ImageReading {
    std::string colorspace;
    int frame = 0;
    WideFrames *wide = nullptr;         // kept frames go here, as `frame`
    std::optional<std::pair<int, int>> size;  // the size it must have (ImageSizeError)
};

// Reads an image as read_image does, its colours shown in sRGB by its colour
// space (ColourSpaceError when that cannot be), and keeps it whole in
// `how.wide` when it is wide and its output's format holds more than 8 bits.
Frame read_background_image(const std::string &path, const ImageReading &how);

// Writes a kept frame: every pixel of `out` equal to what was read keeps the
// file's samples (converted into the output's depth and colour space when
// the output is of another format), the others get out's colour in the
// output's colour space and depth; `compression` empty keeps the file's own
// (another format's default). Atomic as write_image.
void write_wide_image(const std::string &path, WideFrame &wide, const Frame &out, const std::string &compression);

// Throws ColourSpaceError, naming it and what to do, for a colour space that
// the colour configuration does not know or cannot show in sRGB: `name`, or
// when it is empty the image file's own (read from its header).
void check_colour_space(const std::string &path, const std::string &name);

// The line that warns a user that background image `background`, of more
// than 8 bits, is written through 8 bits into `output` (its format holds no
// more, or the file is grey): its depth, the format, what to write instead.
// Empty when the file is kept in its depth, is of 8 bits, or cannot be read
// (its read says why).
std::string narrowed_background(const std::string &background, const std::string &output);

// Writes a frame in the format of the file's extension, 8 bits per channel,
// straight alpha (RGB only for formats without alpha). The file is written
// under a temporary name in the same folder and renamed into place.
void write_image(const std::string &path, const Frame &frame);

// Whether a format writes files of this name's extension.
bool image_format_writes(const std::string &path);

// Lets the image library use a pool of threads (OpenEXR's, for its
// compression) from now on, for a process that renders alone; worker
// processes, each one of many, keep to their own thread. Does nothing when
// the library cannot be loaded (the read or write that needs it says so).
void let_image_library_use_threads();

// Whether a file of this name is written as PNG without the image library
// (the extension .png in any case).
bool written_as_png(const std::string &path);

}  // namespace standin

#endif
