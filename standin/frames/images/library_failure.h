// A failure inside the image library, with the message for the caller; a
// colour-space failure is one the user fixes on the command line (status 2).
#ifndef HUD_IMAGES_LIBRARY_FAILURE_H
#define HUD_IMAGES_LIBRARY_FAILURE_H

#include <string>

namespace hudimages {

struct Failure {
    std::string text;
    bool colour_space = false;      // the file's or the user's colour space cannot be used
};

}  // namespace hudimages

#endif
