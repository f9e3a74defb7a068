#pragma once
#include <string>

// Whether a display answers that the window could be shown on: the X display
// that DISPLAY names (connected to as Qt's X platform connects, its
// authorisation included) or the Wayland compositor whose socket
// WAYLAND_DISPLAY names. Empty when one answers; otherwise why none does, as
// a few words for a message ("DISPLAY and WAYLAND_DISPLAY are not set").
std::string WhyNoDisplayAnswers();
