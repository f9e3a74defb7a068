#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The standard streams as the platform has them, by their numbers.
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Whether the stream is a terminal that redraws a line in place (a carriage
// return and the escape sequences of ConsoleProgress): on Windows a console
// whose processing of those sequences is on, or could be turned on. A
// console that cannot gets plain lines, as a file does.
bool IsTerminal(int fd);

// The columns of the terminal on fd, looked up afresh (it may have been
// resized); 80 when the terminal does not say.
std::size_t TerminalColumns(int fd);
// Its rows, the same way; 24 when the terminal does not say.
std::size_t TerminalRows(int fd);

// Writes all of bytes to the stream, unbuffered. Empty when they went, else
// why not ("Broken pipe").
std::string WriteOut(int fd, std::string_view bytes);
