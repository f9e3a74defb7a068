#pragma once
#include <cstdint>

// The bytes added after the bit-pair transposition. The device, the package
// builder and the download all take them from here.
constexpr uint8_t kSoundAddedByte = 0x5C;
constexpr uint8_t kDatabaseAddedByte = 0xA3;

// Stored form -> device form, in place, in groups of 4 bytes.
void TransformSound(uint8_t* buffer, uint32_t length);
void TransformDatabase(uint8_t* buffer, uint32_t length);

// Device form -> stored form (used by the package builder).
void InverseTransformSound(uint8_t* buffer, uint32_t length);
void InverseTransformDatabase(uint8_t* buffer, uint32_t length);
