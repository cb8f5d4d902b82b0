#include "standin/scene/import/source_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "standin/scene/import/import_source.h"

namespace standin {

std::string read_source_file(const std::string &path, const std::string &what) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw ImportError(path + ": is a folder; give the path of a " + what);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ImportError(path + ": cannot open the " + what + ": " + std::strerror(errno) + "; check the path");
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMaxSourceBytes)
        throw ImportError(path + ": the " + what + " has " + std::to_string(size) + " bytes, more than the " +
                          std::to_string(kMaxSourceBytes) + " an import reads; export less of the scene");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw ImportError(path + ": cannot read the " + what + "; check the file");
    return bytes.str();
}

}  // namespace standin
