/*
 * Hands the bytes on unconverted both ways, so round trips are exact.
 */
#include "platform/Utf8Path.h"

std::filesystem::path PathFromUtf8(const std::string& text)
{
    return text;
}

std::string Utf8FromPath(const std::filesystem::path& path)
{
    return path.string();
}
