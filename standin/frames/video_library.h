// Finding and opening the video library (hud_video.so, see
// video/hud_video.h) on first use, and telling video file names from image
// file names without loading it.
#ifndef STANDIN_FRAMES_VIDEO_LIBRARY_H
#define STANDIN_FRAMES_VIDEO_LIBRARY_H

#include <string>

#include "standin/frames/video/hud_video.h"

namespace standin {

// The library beside the running program or in the installed tree, opened
// once for the whole process (thread-safe). Throws VideoFailure (BadInput)
// naming the places tried.
const hudvideo::Api &video_library();

// Whether a file name is taken for a video file: a container's extension
// (.mp4, .mkv, .mov, .webm, .avi, .mxf, .ts, .nut, ...), any case, and no
// frame field in the name.
bool is_video_name(const std::string &path);

}  // namespace standin

#endif
