#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/VersionQuery.h"

// The device as every face shows it: the texts of the "Current Version" group
// and the connection status, and the values the download is asked with.

// The group's texts.
struct DeviceGroup {
    std::string status;
    std::string model;
    std::string ui;
    std::string rd;
    std::string gps;
    std::string db;
    bool operator==(const DeviceGroup&) const = default;
};

enum class DeviceText : uint8_t { Model, Ui, Rd, Gps, Db };

struct DeviceTextChange {
    DeviceText text;
    std::string value;
};

// The texts a version query's result puts in the group, in the order the
// window puts them; a text the result says nothing of keeps what it showed.
// The status comes last, after the buttons are given back.
std::vector<DeviceTextChange> DeviceTextChanges(const DeviceVersions& result);
// "Connected!" or "Disconnected!".
const char* ConnectionStatusText(bool connected);
// The group as it is after the result has been shown in it.
void ShowDeviceVersions(DeviceGroup& group, const DeviceVersions& result);

// The device's values as the dialog keeps them for the download: the model
// code and the version texts ("%d", "0" for a version the device did not
// give). The GPS text changes only when the query asked for it.
struct DeviceValues {
    uint8_t model = 0;
    std::string ui, rd, gps;

    void Keep(const DeviceVersions& result);
    // Without its RD firmware (or GPS firmware on a model with GPS) the
    // device always gets the UI image as well: its UI text counts as "0".
    void ForgetUiWhenIncomplete();
};
