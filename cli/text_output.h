// Text for a person, on standard output or error. A Windows console takes
// text whole, as UTF-16 (WriteConsoleW): the C library would hand it the
// UTF-8 a byte at a time, and a console that gets a character in pieces
// shows each piece as U+FFFD. Anywhere else (a file, a pipe, a terminal
// on POSIX) the UTF-8 bytes go out as they are.
#pragma once

#include <cstdio>
#include <string_view>

namespace varniskii::cli {

// Writes text (UTF-8) to to. A console write that fails leaves the rest to
// the stream, so the failure shows in ferror(to) as any other write's.
void put_text(std::FILE* to, std::string_view text);

// The same for a printf format.
void print_text(std::FILE* to, const char* format, ...)
    __attribute__((format(gnu_printf, 2, 3)));

// Whether to is a Windows console; never on POSIX.
bool is_console(std::FILE* to);

// Whether to is a terminal that redraws a line with "\r\033[K": any on
// POSIX; on Windows a console that takes such sequences (Windows 10 on),
// switched to them.
bool redraws_lines(std::FILE* to);

}  // namespace varniskii::cli
