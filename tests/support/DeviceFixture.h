#pragma once
#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "devsim/lib/SimDevice.h"
#include "pack/lib/PackageBuilder.h"
#include "serial/DeviceSearch.h"
#include "support/RecordingWindow.h"
#include "ui/TesselDlg.h"

// Limits the device search to paths, in order, and counts the searches made
// (each search asks for the list once).
std::shared_ptr<std::atomic<int>> SearchOnly(DeviceSearch& search, const std::vector<std::string>& paths);

// UI and RD images of two blocks each and a database of two packets.
pack::PackageSpec SmallPackage(uint32_t seed);

// A device of that model with those versions and database date word.
devsim::Config DeviceConfig(uint8_t model, uint16_t ui, uint16_t rd, uint16_t gps, uint32_t date);

void PrintTo(const DeviceGroup& group, std::ostream* os);

// The device's received command words restricted to those in `of`, in order.
std::vector<std::string> CommandsAmong(const devsim::Received& received, const std::vector<std::string>& of);

// A simulated device on its pseudo-terminal and a dialog of type Dialog whose
// device search walks only that device's port. Construct it on the test's
// thread: the window's interface thread.
template <typename Dialog> class DeviceFixture {
public:
    explicit DeviceFixture(const devsim::Config& config = {}, const std::vector<devsim::Fault>& faults = {})
        : device(config)
    {
        for (const auto& fault : faults)
            device.AddFault(fault);
        started = device.Start();
        m_searches = SearchOnly(dlg.Search(), {device.PortPath()});
    }

    // Device searches the dialog's port has made so far.
    int Searches() const { return *m_searches; }

    RecordingWindow wnd; // first: the dialog refers to it until the end
    devsim::SimDevice device;
    Dialog dlg{wnd};
    bool started = false;

private:
    std::shared_ptr<std::atomic<int>> m_searches;
};

// Every part of the package arrived byte for byte, and nothing of the parts
// it lacks.
void ExpectDeviceHolds(const devsim::Received& got, const pack::PackageSpec& spec);
