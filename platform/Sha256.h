#pragma once
#include <array>
#include <cstddef>
#include <memory>
#include <string>

// SHA-256 through the system's own: OpenSSL's libcrypto (Sha256_posix.cpp),
// Windows' CNG (Sha256_win32.cpp).

// Hashes bytes as they are added. One thread uses it.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(const void* data, std::size_t size);
    // The hash of every byte added, as 64 lower-case hex digits; empty when
    // the system could not hash. Called once, last.
    std::string FinishHex();

    struct State;

private:
    // The platform's end of the hash: the 32 bytes; false when it failed.
    bool Finish(std::array<unsigned char, 32>& digest);

    std::unique_ptr<State> m_state;
};

// The hash of the whole file at path, read a piece at a time; empty when the
// file cannot be read.
std::string Sha256OfFile(const std::string& path);
