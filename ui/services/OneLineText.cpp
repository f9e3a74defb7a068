#include "ui/services/OneLineText.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const char kEllipsis[] = "\xE2\x80\xA6"; // "…"

// The byte offset of each code point, and the text's size at the end.
std::vector<std::size_t> CodePointStarts(const std::string& text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

std::size_t CodePoints(const std::string& text)
{
    return CodePointStarts(text).size() - 1;
}

// The text's first maxChars - 1 code points and "…".
std::string ElideEnd(const std::string& text, std::size_t maxChars)
{
    const std::vector<std::size_t> starts = CodePointStarts(text);
    return text.substr(0, starts[maxChars - 1]) + kEllipsis;
}

// The longest word's offset and length in bytes; the first of equals.
std::pair<std::size_t, std::size_t> LongestWord(const std::string& text)
{
    std::pair<std::size_t, std::size_t> longest{0, 0};
    std::size_t longestChars = 0;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::size_t chars = CodePoints(text.substr(start, end - start));
        if (chars > longestChars) {
            longest = {start, end - start};
            longestChars = chars;
        }
        start = end + 1;
    }
    return longest;
}

} // namespace

std::string ElideMiddle(const std::string& text, std::size_t maxChars)
{
    const std::vector<std::size_t> starts = CodePointStarts(text);
    const std::size_t chars = starts.size() - 1;
    if (chars <= maxChars)
        return text;
    if (maxChars == 0)
        return {};
    const std::size_t kept = maxChars - 1;
    const std::size_t front = (kept + 1) / 2, back = kept / 2;
    return text.substr(0, starts[front]) + kEllipsis + text.substr(starts[chars - back]);
}

std::string FitOnOneLine(const std::string& text, int width, const std::function<int(const std::string&)>& measure)
{
    if (measure(text) <= width)
        return text;
    const auto [start, length] = LongestWord(text);
    const std::string word = text.substr(start, length);
    for (std::size_t chars = CodePoints(word); chars-- > 1;) {
        const std::string fitted = text.substr(0, start) + ElideMiddle(word, chars) + text.substr(start + length);
        if (measure(fitted) <= width)
            return fitted;
    }
    for (std::size_t chars = CodePoints(text); chars-- > 1;) {
        const std::string fitted = ElideEnd(text, chars);
        if (measure(fitted) <= width)
            return fitted;
    }
    return {};
}
