#pragma once
#include <cstdint>
#include <string>

// The device models, one row each. A device and its packages carry the
// model's code in bits 10-15 of their version words: the device in its answer
// to "UIV", a package in its UI trailer. Whatever depends on the model (its
// name in the device and package groups, whether the version query asks for
// the GPS version and date, whether a download may send a GPS image, whether
// a package is for this device) reads it from this table.
struct DeviceModel {
    uint8_t code;     // 0-63, as the version words carry it
    const char* name; // as the device and package groups show it
    bool hasGps;      // holds GPS firmware and a GPS database
};

inline constexpr DeviceModel kDeviceModels[] = {
    {3, "KZT5", true},
    {1, "KZT3", false},
};

// The row of a code; nullptr for a code that names no model.
const DeviceModel* FindDeviceModel(uint8_t code);
// The model's name; empty for a code that names no model.
std::string ModelName(uint8_t code);
// A model without GPS: it is asked for no GPS version or date, and gets no GPS
// image. A code that names no model is taken to have GPS.
bool LacksGps(uint8_t code);
