#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "package/PackageLayout.h"
#include "serial/DeviceSearch.h"
#include "serial/SerialLine.h"

// Every read of a version query waits at most this long.
constexpr uint32_t kQueryLimitMs = 100;

// The model a UI version word's code stands for: the code when it names a
// model, else 0.
uint8_t KnownModel(uint8_t code);

// What the version query learnt of the device.
struct DeviceVersions {
    // The UI version query was answered: the device is there.
    bool connected = false;
    // The port where it answered; empty when it did not.
    std::string port;
    // Why not, when it is not: the step of the UI version query that failed.
    std::string reason;
    // The model code the UI version word carried, when it came; the model the
    // dialog keeps is that code when it names a model, else 0 (Model()).
    std::optional<uint8_t> modelCode;
    std::optional<VersionWord> ui, rd, gps;
    // A model without GPS is not asked for its GPS version and database date.
    bool gpsQueried = false;
    // The database date's yyyymmdd text, when it came and passed the checks.
    std::optional<std::string> dateText;

    uint8_t Model() const;
};

// The version query: "UIV", "RDV" and, on a model with GPS, "VSF" and "VBD",
// each an exchange of its own with one retry in the whole run. The caller
// holds the line.
DeviceVersions QueryDeviceVersions(ISerialLine& line, IDeviceSearch& search);
