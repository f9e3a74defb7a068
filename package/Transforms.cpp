#include "package/Transforms.h"

namespace {

// Output byte k takes bit pair k of every input byte j, placed at bits 2j and
// 2j + 1. Applied twice it gives back the input.
void TransposeBitPairs(uint8_t group[4])
{
    const uint8_t in[4] = {group[0], group[1], group[2], group[3]};
    for (int k = 0; k < 4; ++k) {
        uint8_t out = 0;
        for (int j = 0; j < 4; ++j)
            out |= static_cast<uint8_t>(((in[j] >> (2 * k)) & 3) << (2 * j));
        group[k] = out;
    }
}

// Both loop rules (g < length, g < length - 1) process length / 4 groups for
// the lengths the callers pass, multiples of 4. Only whole groups are
// processed, so no length can make the loop touch a byte past the buffer.
void Scramble(uint8_t* buffer, uint32_t length, uint8_t added)
{
    for (uint32_t g = 0; length - g >= 4; g += 4) {
        TransposeBitPairs(buffer + g);
        for (int k = 0; k < 4; ++k)
            buffer[g + k] = static_cast<uint8_t>(buffer[g + k] + added);
    }
}

void Unscramble(uint8_t* buffer, uint32_t length, uint8_t added)
{
    for (uint32_t g = 0; length - g >= 4; g += 4) {
        for (int k = 0; k < 4; ++k)
            buffer[g + k] = static_cast<uint8_t>(buffer[g + k] - added);
        TransposeBitPairs(buffer + g);
    }
}

} // namespace

void TransformSound(uint8_t* buffer, uint32_t length)
{
    Scramble(buffer, length, kSoundAddedByte);
}

void TransformDatabase(uint8_t* buffer, uint32_t length)
{
    Scramble(buffer, length, kDatabaseAddedByte);
}

void InverseTransformSound(uint8_t* buffer, uint32_t length)
{
    Unscramble(buffer, length, kSoundAddedByte);
}

void InverseTransformDatabase(uint8_t* buffer, uint32_t length)
{
    Unscramble(buffer, length, kDatabaseAddedByte);
}
