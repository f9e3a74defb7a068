#include "platform/Sha256.h"

#include <openssl/evp.h>

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool failed = !context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1;

    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
}

Sha256::~Sha256() = default;

void Sha256::Add(const void* data, std::size_t size)
{
    if (!m_state->failed && EVP_DigestUpdate(m_state->context, data, size) != 1)
        m_state->failed = true;
}

bool Sha256::Finish(std::array<unsigned char, 32>& digest)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (m_state->failed || EVP_DigestFinal_ex(m_state->context, out, &size) != 1 || size != digest.size())
        return false;
    std::copy(out, out + size, digest.begin());
    return true;
}
