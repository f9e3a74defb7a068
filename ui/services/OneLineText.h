#pragma once
#include <cstddef>
#include <functional>
#include <string>

// Texts (UTF-8) shortened to fit one line of a control, by a width measure
// that the window gives (pixels in the control's font, say). Both windows
// fit their one-line texts with them.

// The text with code points taken out of its middle and "…" in their place,
// at most maxChars code points long in all; the whole text when it is no
// longer.
std::string ElideMiddle(const std::string& text, std::size_t maxChars);

// The text as it fits one line `width` wide. A text too wide loses code points
// from the middle of its longest word (a port's path, say), so that the
// sentence around that word still shows; when even that is too wide, the
// text's end goes (empty when not even "…" fits).
std::string FitOnOneLine(const std::string& text, int width, const std::function<int(const std::string&)>& measure);
