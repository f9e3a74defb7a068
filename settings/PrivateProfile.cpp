#include "settings/PrivateProfile.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string_view>
#include <utility>

#include "settings/ProfileFile.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// One line of the file: its text runs from begin to end, its line end (LF or
// CRLF, none for a last line without one) from end to next.
struct Line {
    std::size_t begin, end, next;
};

// The line that starts at begin.
Line LineAt(const std::string& text, std::size_t begin)
{
    const std::size_t newline = text.find('\n', begin);
    if (newline == std::string::npos)
        return {begin, text.size(), text.size()};
    const std::size_t end = newline > begin && text[newline - 1] == '\r' ? newline - 1 : newline;
    return {begin, end, newline + 1};
}

// Where the first line starts: after a UTF-8 byte order mark.
std::size_t FirstLineBegin(const std::string& text)
{
    static constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    return text.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
}

// What a line means to the reader.
struct Entry {
    enum Kind { kOther, kSection, kKey } kind = kOther;
    std::string_view name, value;
};

Entry ParseLine(std::string_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#')
        return {};
    if (line.front() == '[') {
        const std::size_t close = line.find(']');
        if (close == std::string_view::npos)
            return {};
        return {Entry::kSection, Trim(line.substr(1, close - 1)), {}};
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return {};
    return {Entry::kKey, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

// The lines of a file, and where a section and one of its keys are in it.
class Profile {
public:
    explicit Profile(std::string text) : m_text(std::move(text)) {}

    // Finds the key; the section's first copy is remembered for a new key,
    // and the last line for a new section.
    void Find(std::string_view section, std::string_view key)
    {
        section = Trim(section);
        key = Trim(key);
        bool inSection = false;
        bool inFirstCopy = false;
        for (std::size_t begin = FirstLineBegin(m_text); begin < m_text.size(); begin = m_lastLine->next) {
            m_lastLine = LineAt(m_text, begin);
            const Line& line = *m_lastLine;
            const Entry entry = ParseLine(Text(line));
            if (entry.kind == Entry::kSection) {
                inSection = EqualNoCase(entry.name, section);
                inFirstCopy = inSection && !m_sectionEnd;
                if (inFirstCopy)
                    m_sectionEnd = line;
                continue;
            }
            if (inFirstCopy && !Trim(Text(line)).empty())
                m_sectionEnd = line;
            if (inSection && entry.kind == Entry::kKey && EqualNoCase(entry.name, key)) {
                m_keyLine = line;
                m_key = entry;
                return;
            }
        }
    }

    // The value of the key found, if there is one.
    std::optional<std::string_view> Value() const
    {
        if (!m_keyLine)
            return std::nullopt;
        return m_key.value;
    }

    // The text with the key found set to value, or with the key (and its
    // section) added.
    std::string Edited(std::string_view section, std::string_view key, std::string_view value) const
    {
        if (m_keyLine) {
            const Line& line = *m_keyLine;
            return m_text.substr(0, line.begin) + std::string(m_key.name) + "=" + std::string(value) +
                   m_text.substr(line.end);
        }
        const std::string eol = LineEnd();
        const std::string keyLine = std::string(Trim(key)) + "=" + std::string(value) + eol;
        if (m_sectionEnd)
            return InsertedAfter(*m_sectionEnd, keyLine);
        const std::string added = "[" + std::string(Trim(section)) + "]" + eol + keyLine;
        return m_lastLine ? InsertedAfter(*m_lastLine, added) : m_text + added;
    }

private:
    std::string_view Text(const Line& line) const
    {
        return std::string_view(m_text).substr(line.begin, line.end - line.begin);
    }

    // The line end of the file's first line; LF for a file without lines.
    std::string LineEnd() const
    {
        const std::size_t newline = m_text.find('\n');
        return newline != std::string::npos && newline > 0 && m_text[newline - 1] == '\r' ? "\r\n" : "\n";
    }

    // The text with added put after line, which gets a line end if it has none.
    std::string InsertedAfter(const Line& line, const std::string& added) const
    {
        const std::string lineEnd = line.next == line.end ? LineEnd() : std::string();
        return m_text.substr(0, line.next) + lineEnd + added + m_text.substr(line.next);
    }

    std::string m_text;
    std::optional<Line> m_keyLine;
    Entry m_key;
    std::optional<Line> m_sectionEnd; // last non-blank line of the section's first copy
    std::optional<Line> m_lastLine;   // of the lines read
};

std::optional<std::string> FindValue(const std::string& section, const std::string& key, const std::string& path)
{
    const std::optional<ProfileFile> file = ProfileFile::Open(path, ProfileFile::Access::kRead);
    std::optional<std::string> text = file ? file->Read() : std::nullopt;
    if (!text)
        return std::nullopt;
    Profile profile(std::move(*text));
    profile.Find(section, key);
    const std::optional<std::string_view> value = profile.Value();
    if (!value)
        return std::nullopt;
    return std::string(*value);
}

// The value without a pair of quotes around it.
std::string Unquoted(const std::string& value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::string CutToBuffer(const std::string& text, std::size_t bufferSize)
{
    if (bufferSize == 0)
        return {};
    return text.substr(0, bufferSize - 1);
}

// The leading decimal number of text (blanks, then an optional sign, then
// digits), saturated to the range of int; false when there are no digits.
bool ParseLeadingInt(std::string_view text, int* value)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    long long number = 0;
    for (; !text.empty() && text.front() >= '0' && text.front() <= '9'; text.remove_prefix(1))
        if (number <= INT_MAX)
            number = number * 10 + (text.front() - '0');
    if (negative)
        number = -number;
    *value = static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
    return true;
}

bool HoldsLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    std::size_t bufferSize, const std::string& path)
{
    const std::optional<std::string> value = FindValue(section, key, path);
    return CutToBuffer(value ? Unquoted(*value) : defaultValue, bufferSize);
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path)
{
    const std::optional<std::string> text = FindValue(section, key, path);
    int value = defaultValue;
    if (text && ParseLeadingInt(Unquoted(*text), &value))
        return value;
    return defaultValue;
}

bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& path)
{
    if (HoldsLineBreak(section) || HoldsLineBreak(key) || HoldsLineBreak(value))
        return false;
    const std::optional<ProfileFile> file = ProfileFile::Open(path, ProfileFile::Access::kEdit);
    // A file that exists but cannot be read is left alone rather than replaced
    // by one that holds this key only.
    std::optional<std::string> text = file ? file->Read() : std::nullopt;
    if (!text)
        return false;
    Profile profile(std::move(*text));
    profile.Find(section, key);
    return file->Write(profile.Edited(section, key, value));
}
