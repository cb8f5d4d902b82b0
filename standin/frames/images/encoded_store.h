// An image encoded by OpenImageIO into memory (a buffer, else a memory
// file), then stored in the caller's temporary file with every write and
// the close checked: OpenImageIO's own file writes do not report a full
// disk, and would leave a short file that looks written.
#ifndef HUD_IMAGES_ENCODED_STORE_H
#define HUD_IMAGES_ENCODED_STORE_H

#include <functional>
#include <string>

#include <OpenImageIO/imageio.h>

namespace hudimages {

// Opens `out` through `open(name)` on memory, or on `temp` itself when no
// memory file can be made, runs `write()`, closes it, and stores the bytes
// in `temp`. Without `buffer`, a memory file only: OpenImageIO's TIFF writer
// leaves an unreadable file in a buffer when it writes a TIFF tagged sRGB
// (with an EXIF directory), as TIFF files read back are.
// Throws Failure naming `path`, and removes `temp`, when any of it fails.
void encode_and_store(OIIO_NAMESPACE::ImageOutput &out, const std::string &path, const std::string &temp,
                      const std::function<bool(const std::string &name)> &open, const std::function<bool()> &write,
                      bool buffer = true);

}  // namespace hudimages

#endif
