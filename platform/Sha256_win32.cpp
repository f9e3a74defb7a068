#include "platform/Sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
                  !BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));

    ~State()
    {
        if (hash)
            BCryptDestroyHash(hash);
        if (algorithm)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
}

Sha256::~Sha256() = default;

void Sha256::Add(const void* data, std::size_t size)
{
    // BCryptHashData takes at most a ULONG's bytes at a time.
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (!m_state->failed && size > 0) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        m_state->failed = !BCRYPT_SUCCESS(BCryptHashData(m_state->hash, bytes, piece, 0));
        bytes += piece;
        size -= piece;
    }
}

bool Sha256::Finish(std::array<unsigned char, 32>& digest)
{
    return !m_state->failed &&
           BCRYPT_SUCCESS(BCryptFinishHash(m_state->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
}
