#include "settings/PrivateProfile.h"

#include <SimpleIni.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Reads the whole file; false when it cannot be opened.
bool ReadFileBytes(const std::string& path, std::string* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// An ini document in the Windows format: "key=value" without added blanks,
// names matched without regard to case, and the first of duplicate keys wins
// as it does for the Windows functions (so duplicates are kept, not merged).
class CProfile {
public:
    CProfile() : m_ini(false, true, false)
    {
        m_ini.SetSpaces(false);
    }

    // False when the file cannot be read; the document is then empty.
    bool Load(const std::string& path)
    {
        std::string bytes;
        if (path.empty() || !ReadFileBytes(path, &bytes))
            return false;
        m_crlf = bytes.find("\r\n") != std::string::npos;
        return m_ini.LoadData(bytes) >= 0;
    }

    const char* Find(const std::string& section, const std::string& key) const
    {
        return m_ini.GetValue(section.c_str(), key.c_str(), nullptr);
    }

    bool Set(const std::string& section, const std::string& key, const std::string& value)
    {
        // Replace every copy of the key; the rewritten key keeps the place of
        // the first one.
        return m_ini.SetValue(section.c_str(), StoredKeyName(section, key).c_str(), value.c_str(), nullptr, true) >= 0;
    }

    bool Save(const std::string& path) const
    {
        std::string text;
        if (m_ini.Save(text) < 0)
            return false;
        if (m_crlf)
            text = ToCrlf(text);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        return static_cast<bool>(out);
    }

private:
    // The key's name as the file spells it, so that a write in another letter
    // case does not rename the key.
    std::string StoredKeyName(const std::string& section, const std::string& key) const
    {
        CSimpleIniA::TNamesDepend keys;
        m_ini.GetAllKeys(section.c_str(), keys);
        for (const auto& entry : keys)
            if (EqualNoCase(entry.pItem, key))
                return entry.pItem;
        return key;
    }

    static bool EqualNoCase(const std::string& a, const std::string& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return Lower(x) == Lower(y); });
    }

    static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

    static std::string ToCrlf(const std::string& text)
    {
        std::string out;
        out.reserve(text.size() + text.size() / 16);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
                out += '\r';
            out += text[i];
        }
        return out;
    }

    CSimpleIniA m_ini;
    bool m_crlf = false;
};

std::string CutToBuffer(const std::string& text, std::size_t bufferSize)
{
    if (bufferSize == 0)
        return {};
    return text.substr(0, bufferSize - 1);
}

// The leading decimal number of text (blanks, then an optional sign, then
// digits), saturated to the range of int; false when there are no digits.
bool ParseLeadingInt(const char* text, int* value)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    if (*text < '0' || *text > '9')
        return false;
    long long number = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (number <= INT_MAX)
            number = number * 10 + (*text - '0');
    if (negative)
        number = -number;
    *value = static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
    return true;
}

} // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    std::size_t bufferSize, const std::string& path)
{
    CProfile profile;
    profile.Load(path);
    const char* value = profile.Find(section, key);
    return CutToBuffer(value ? std::string(value) : defaultValue, bufferSize);
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path)
{
    CProfile profile;
    profile.Load(path);
    const char* text = profile.Find(section, key);
    int value = defaultValue;
    if (text && ParseLeadingInt(text, &value))
        return value;
    return defaultValue;
}

bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& path)
{
    if (path.empty())
        return false;
    CProfile profile;
    // A file that exists but cannot be read is left alone rather than replaced
    // by one that holds this key only.
    std::error_code error;
    if (!profile.Load(path) && std::filesystem::exists(path, error))
        return false;
    return profile.Set(section, key, value) && profile.Save(path);
}
