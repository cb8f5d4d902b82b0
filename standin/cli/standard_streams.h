// Standard streams that hud was started without (`>&-`, `<&-`): found before
// anything is opened, and each put on /dev/null, so that no file opened
// later takes its number and gets what was meant for the stream (frames
// written "to standard output" into a memory file, messages into a frame).
#ifndef STANDIN_STANDARD_STREAMS_H
#define STANDIN_STANDARD_STREAMS_H

namespace standin {

// The first call of the program: notes which of descriptors 0, 1 and 2 are
// closed and opens /dev/null in their place.
void hold_closed_standard_streams();

// Whether descriptor `fd` (0, 1 or 2) was closed when the program started.
bool standard_stream_was_closed(int fd);

}  // namespace standin

#endif
