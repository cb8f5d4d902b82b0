// The settings line: the text form of a settings record, 231 numbers in a
// fixed order separated by single spaces, kept in a 4096-byte buffer padded
// with zero bytes. Scenes and HUD files carry exactly this text.
#ifndef OVRA_PERSIST_SETTINGS_LINE_H
#define OVRA_PERSIST_SETTINGS_LINE_H

#include <cstddef>

#include "shell/hudinst.h"

namespace ovra {

// Size of the text buffer in scenes and HUD files.
constexpr std::size_t settings_buffer_size = 4096;

// Number of values in a line: every field but the four blink phases.
constexpr int settings_value_count = 231;

using settings_buffer = char[settings_buffer_size];

// Fills the buffer with zero bytes and writes the record's line from its
// start: integers as a stream writes them, doubles in the stream's default
// form (six significant digits, exponent form from a million up), all in the
// classic locale whatever the process's global locale is.
void format_line(const hudinst &inst, settings_buffer &buf);

// Reads a line into the record in place, field after field, with the rules
// of a formatted input stream: white space is skipped before each number and
// exactly one character, whatever it is, is dropped after every value but
// the last. The text ends at the first zero byte or after the 4096th byte,
// whichever comes first; nothing beyond the buffer is ever read.
//
// At the first value that cannot be read (the text ended, the characters are
// not a number, or an integer lies outside the int range) reading stops: that
// field and every later one keep their previous contents. Blink phases are
// never touched. Besides what a stream reads, a double position also takes
// the texts a stream writes for non-finite doubles ("inf", "-inf", "nan",
// "-nan"), so every record the writer can produce reads back whole.
//
// Returns the number of values read, 0 to 231.
int parse_line(const settings_buffer &buf, hudinst &inst);

}  // namespace ovra

#endif
