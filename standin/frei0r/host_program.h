// Which program loaded the plug-in, and what follows from it: the unit of
// the times it passes and the layout of the rows of the frames it hands over.
// frei0r tells a filter neither, and each host does it its own way.
#ifndef STANDIN_FREI0R_HOST_PROGRAM_H
#define STANDIN_FREI0R_HOST_PROGRAM_H

namespace standin::frei0r {

enum class HostProgram { Mlt, Gstreamer, Ffmpeg, Unknown };

// Found by the libraries in the process's global scope: MLT's (melt,
// Kdenlive, Shotcut) before GStreamer's before ffmpeg's libavfilter, since
// MLT and GStreamer may load libavfilter too. Looked up once.
HostProgram host_program();

const char *host_program_name(HostProgram host);   // "ffmpeg", "MLT", ...

// Seconds per unit of the time the host passes: ffmpeg milliseconds, MLT
// and GStreamer seconds (and seconds for a host not known).
double host_time_unit(HostProgram host);

// The pixels from the start of one row to the start of the next in the
// frames the host hands a filter of `width` pixels: `width` but in ffmpeg,
// whose frame buffers have rows aligned to the processor's widest vector
// (64 bytes with AVX-512: a width of 854 has rows of 864).
unsigned host_row_pixels(HostProgram host, unsigned width);

}  // namespace standin::frei0r

#endif
