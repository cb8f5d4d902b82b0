#include "standin/scene/import/source_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "standin/scene/import/import_source.h"

namespace standin {

std::string read_source_file(const std::string &path, const std::string &what) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw ImportError(path + ": is a folder; give the path of a " + what);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ImportError(path + ": cannot open the " + what + ": " + std::strerror(errno) + "; check the path");
    // A device or a pipe has no size to check and might never end.
    if (!std::filesystem::is_regular_file(path, ec))
        throw ImportError(path + ": the " + what + " is not a regular file; give the path of a file");
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxSourceBytes)
        throw ImportError(path + ": the " + what + " has " + std::to_string(size) + " bytes, more than the " +
                          std::to_string(kMaxSourceBytes) + " an import reads; export less of the scene");
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (in.bad() || in.gcount() != static_cast<std::streamsize>(size))
        throw ImportError(path + ": cannot read the " + what + " (it changed while it was read?); check the file");
    return bytes;
}

}  // namespace standin
