#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "package/PackageFile.h"
#include "package/PackageLayout.h"
#include "package/PackageReport.h"
#include "protocol/DownloadResult.h"
#include "protocol/TestLog.h"
#include "serial/DeviceSearch.h"
#include "serial/SerialLine.h"

// One download: the start checks, the UI, RD and GPS phases, the sound and
// the database phases, over a line and a device search the caller holds.
//
// Thread rules: a run lives on one thread (the download thread). It reaches
// the screen only through its sink, from that thread.

// The longest the database erase wait may last, however often the device
// says it is still busy: far above any real erase.
constexpr std::chrono::milliseconds kEraseWaitLimit = std::chrono::minutes(10);
// How long a phase waits for a port to appear when the run's port has gone
// (a device that restarts, or a cable pulled and put back): a USB device
// takes a fraction of a second to come back on Linux, often 1 to 3 s on
// Windows.
constexpr std::chrono::milliseconds kDeviceReturnLimit = std::chrono::seconds(10);

// What the run needs to know besides the package file: what the inspection
// and the version query found. Version texts are plain decimal, "0" when the
// device did not give one.
struct DownloadRequest {
    std::string packagePath;
    // The package as its inspection showed it, and the rules that inspection
    // read the file by: the run reads the file once, inspects what it read
    // by the same rules and sends nothing when that shows something else.
    PackageFields package;
    InspectionRules inspection = kParsePackageInspection;
    // The file's digest as that inspection read it (PackageReport::digest):
    // bytes rewritten since then are shown again too, even where every field
    // reads as before. None: only the fields are compared.
    std::optional<uint64_t> packageDigest;
    uint8_t deviceModel = 0;
    std::string deviceUi, deviceRd, deviceGps;
    // Where the version query found the device; empty when it did not. A
    // phase that finds a device on another port checks its model first.
    std::string devicePort;
    bool logEnabled = false; // append the database phase's events to "test_log.txt"
    std::chrono::milliseconds eraseWaitLimit = kEraseWaitLimit;
    std::chrono::milliseconds deviceReturnLimit = kDeviceReturnLimit;
};

// Where the run's progress goes, as typed events. Each call is made on the
// download thread at the moment the run reaches it, in the run's order.
class IDownloadSink {
public:
    virtual ~IDownloadSink() = default;
    // The bar: the UI, RD and GPS phases share one range; the sound and the
    // database phases each set a range of their own.
    virtual void SetProgressRange(uint16_t upper) = 0;
    virtual void SetProgressPos(int pos) = 0;
    // A phase begins; the one before it, if any, has ended.
    virtual void PhaseStarted(DownloadPhase phase) = 0;
    // The items (blocks or packets) of the phase under way the device has
    // taken so far, of all it has to take; as each is taken, with the bar's
    // position it earns.
    virtual void ItemsTaken(uint32_t taken, uint32_t all) = 0;
    // The run's port has gone: the phase waits up to limit for a port to
    // appear, then searches for the device again.
    virtual void WaitingForDevice(std::chrono::milliseconds limit) = 0;
    // The run is over (once, at its end, whether any phase began or not).
    virtual void PhasesOver() = 0;
    // Whether Recovery Mode is on, asked at each moment the run decides
    // whether to skip a part.
    virtual bool RecoveryMode() = 0;
};

// A payload held in memory, loaded from the package file.
class CLoadedImage {
public:
    // False (and nothing held) when the file does not hold all size bytes
    // from offset on.
    bool Load(CPackageFile& file, uint32_t offset, uint64_t size);
    // Copies up to count loaded bytes from offset to dst; returns how many
    // there were.
    uint32_t CopyTo(uint64_t offset, uint8_t* dst, uint32_t count) const;
    void Release();

private:
    std::vector<uint8_t> m_bytes;
};

// Queries of the sound and database phases (the caller holds the line).
// "000", "00" or "000000" when they cannot be had.
std::string ReadDeviceSoundVersion(ISerialLine& port, IDeviceSearch& search);
std::string ReadDeviceDbDate(ISerialLine& port, IDeviceSearch& search);

// Runs one download from the start checks to the end of the run, finding the
// device with the search, and leaves the line closed and the package file
// closed. What follows (the message box, the controls, the version read) is
// the caller's.
DownloadResult RunDownload(ISerialLine& line, IDeviceSearch& search, const DownloadRequest& request,
                           IDownloadSink& sink);
