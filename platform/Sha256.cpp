#include "platform/Sha256.h"

#include <fstream>
#include <vector>

#include "platform/Utf8Path.h"

std::string Sha256::FinishHex()
{
    std::array<unsigned char, 32> digest{};
    if (!Finish(digest))
        return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xf];
    }
    return hex;
}

std::string Sha256OfFile(const std::string& path)
{
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in)
        return {};
    Sha256 hash;
    std::vector<char> piece(1 << 16);
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        hash.Add(piece.data(), static_cast<std::size_t>(in.gcount()));
    return in.bad() ? std::string() : hash.FinishHex();
}
