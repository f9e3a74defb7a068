#pragma once
#include <string>

#include "ui/services/WindowServices.h"

// The texts of the window's "Current Version" group and connection status.
struct DeviceGroup {
    std::string status; // 1023
    std::string model;  // 1012
    std::string ui;     // 1006
    std::string rd;     // 1011
    std::string gps;    // 1007
    std::string db;     // 1008
    bool operator==(const DeviceGroup&) const = default;
};

// The group as the window shows it now.
DeviceGroup ReadDeviceGroup(IWindowServices& wnd);
