/*
 * Reduces a file URL to its decoded path and passes other text through.
 */
#include "standin/frei0r/scene_path.h"

#include "standin/frames/percent_decode.h"

namespace standin::frei0r {

std::string scene_file_path(std::string_view param) {
    for (const std::string_view prefix : {"file://localhost/", "file:///", "file:/"}) {
        if (param.substr(0, prefix.size()) == prefix)
            return percent_decoded(param.substr(prefix.size() - 1));
    }
    return std::string(param);
}

}  // namespace standin::frei0r
