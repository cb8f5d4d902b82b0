// A copy of a shared object in a memory file, for the dynamic loader to load
// once more in a process where the file itself is loaded already: only the
// part of the file the loader maps is copied (its headers and segments), so
// that a build tree's debug information does not fill memory once per copy.
#ifndef STANDIN_FREI0R_MEMORY_COPY_H
#define STANDIN_FREI0R_MEMORY_COPY_H

#include <cstddef>
#include <string>

namespace standin::frei0r {

// The memory file's descriptor (close-on-exec, named `name`), which must stay
// open while the copy is loaded (the loader tells files apart by their
// identity); -1 with `why` said when the file cannot be read or copied.
int copy_for_loading(const std::string &path, const char *name, std::string &why);

// How many bytes of a shared object of `file_size` bytes the loader reads,
// from its first `header_bytes` (at least an ELF header and its program
// headers for the answer to be short of the whole file): the end of the
// program headers or of the last segment, whichever is further. The whole
// file for anything that is not a 64-bit ELF file whose headers lie within
// it.
std::size_t loaded_extent(const unsigned char *header_bytes, std::size_t header_size, std::size_t file_size);

}  // namespace standin::frei0r

#endif
