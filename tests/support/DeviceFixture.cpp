/*
 * Helpers for tests that run a dialog against the simulated device. They restrict a port search to
 * given paths and count it, fill in a device configuration, and turn what the window shows and
 * what the device received into values a test can compare.
 */
#include "support/DeviceFixture.h"

#include <algorithm>

std::shared_ptr<std::atomic<int>> SearchOnly(CSerialPort& port, const std::vector<std::string>& paths)
{
    auto searches = std::make_shared<std::atomic<int>>(0);
    // The lambda owns a copy of the paths and a share of the counter, so both outlive this call.
    port.SetPortListSource([paths, searches] {
        ++*searches;
        return paths;
    });
    return searches;
}

devsim::Config DeviceConfig(uint8_t model, uint16_t ui, uint16_t rd, uint16_t gps, uint32_t date)
{
    devsim::Config config;
    config.model = model;
    config.uiVersion = ui;
    config.rdVersion = rd;
    config.gpsVersion = gps;
    config.dbDate = date;
    return config;
}

DeviceGroup DeviceGroupOf(const RecordingWindow& wnd)
{
    // Filled by position, so the order must follow the members of DeviceGroup.
    return {wnd.Text(IDC_STATUS),     wnd.Text(IDC_DEV_MODEL),   wnd.Text(IDC_DEV_UI_VER),
            wnd.Text(IDC_DEV_RD_VER), wnd.Text(IDC_DEV_GPS_VER), wnd.Text(IDC_DEV_DB_DATE)};
}

void PrintTo(const DeviceGroup& group, std::ostream* os)
{
    *os << "{status \"" << group.status << "\", model \"" << group.model << "\", ui \"" << group.ui << "\", rd \""
        << group.rd << "\", gps \"" << group.gps << "\", db \"" << group.db << "\"}";
}

std::vector<std::string> CommandsAmong(const devsim::Received& received, const std::vector<std::string>& of)
{
    std::vector<std::string> commands;
    // Repeats stay: A, B, A restricted to A gives A, A.
    std::copy_if(received.commands.begin(), received.commands.end(), std::back_inserter(commands),
                 [&](const std::string& word) { return std::find(of.begin(), of.end(), word) != of.end(); });
    return commands;
}
