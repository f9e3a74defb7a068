#pragma once
#include <termios.h>

#include <string>

// A port as a program that ends while holding it must leave it: settings as
// a terminal program left them, and no exclusive hold.

// Sets the port as a terminal program would leave it (cooked, 9600 baud) and
// returns those settings.
termios SetLikeATerminal(const std::string& path);
// Expects the port to have those settings again and no exclusive hold, which
// a pseudo-terminal would otherwise keep while its device side is open.
void ExpectPortAsFound(const std::string& path, const termios& found);
