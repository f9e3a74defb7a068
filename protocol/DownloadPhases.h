#pragma once
// The phases of a download: the UI, RD and GPS phases, the sound phase and
// the database phase, each a function over the context the run gives them.
// Internal to the download's source files (Download.h is the interface).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Transfer.h"
#include "serial/CountingLine.h"

// The package as the start checks read it, and the bar they sized.
struct DownloadPlan {
    struct Firmware {
        uint32_t size = 0;    // rounded up to whole sections; 0 when the package has none
        bool wanted = true;   // the device's version differs, or Recovery Mode is on
        uint32_t blocks = 0;  // cUI, cRD, cGPS; 0 when not wanted
        uint8_t preShare = 0; // pUI, pRD, pGPS: the bar's share for the phase's preparation
    };
    Firmware firmware[3]; // UI, RD, GPS
    uint8_t uiTag[3] = {};
    BlockOffsets offsets;
    uint32_t soundSize = 0;       // without its trailer
    uint32_t soundPackets = 0;    // cS
    uint32_t databaseSize = 0;
    uint32_t databasePackets = 0; // X
};

// Where the firmware phases left the bar, which the next firmware phase and
// the sound phase go on from.
struct FirmwareBar {
    uint32_t base = 0;       // B: the base the last RD or GPS phase took once it found the device
    uint32_t blocksSent = 0; // the blocks of the last firmware phase that sent all of them
};

// What the phases work with; the run holds it.
struct PhaseContext {
    CountingLine& line;
    IDeviceSearch& search;
    Transfer& transfer;
    ProgressBar bar;
    IDownloadSink& sink; // asked whether Recovery Mode is on
    const DownloadRequest& request;
    CPackageFile& file;
    CTestLog& log;
    const DownloadPlan& plan;
    FirmwareBar firmwareBar;
    std::string devicePort; // where the run's device was last found
    // The firmware phases that are over: the device may read as the
    // package's versions of those parts, or as before.
    int firmwarePartsBehind = 0;
    // The ports there when it was found (taken at the first phase's search,
    // so that a run that searches for no device touches no port): a port not
    // among them is new.
    std::optional<std::vector<std::string>> portsSeen{};
};

// How a part's phase ended: the part's report, and what the run does next.
struct PartEnd {
    enum class Next {
        GoOn,       // on with the next phase (also after a failed "END")
        EndTheRun,  // the phase failed: to the end of the run
        ExitAtOnce, // the package is not as it must be: the run stops at once
    };
    PartReport::State state = PartReport::State::Sent;
    Next next = Next::GoOn;
    std::optional<Failure> failure{};
    uint64_t bytesSent = 0;
    std::string port{}; // where the device was found for the part; empty when no search was made

    // The phase failed before its "END".
    PartEnd& Broken(Failure why);
    // The phase came to its "END", which may have failed.
    PartEnd& Ended(std::optional<Failure> endFailure);
};

// The UI (0), RD (1) or GPS (2) phase.
PartEnd RunFirmwarePhase(PhaseContext& context, int index);
PartEnd RunSoundPhase(PhaseContext& context);
PartEnd RunDatabasePhase(PhaseContext& context);

// What the phases share (DownloadPhases.cpp).

PartEnd Absent();
PartEnd Skipped();
// The package's trailer is not as it must be.
PartEnd FileIncorrect();
// Runs the part's exchange proper and counts the bytes it writes.
PartEnd SendPart(PhaseContext& context, const std::function<PartEnd()>& send);
// The ports the search would walk that are there now.
std::vector<std::string> PresentPorts(const IDeviceSearch& search);
// Searches for the device, again after waiting for a port to appear when it
// was not found and the run's port has gone; one found on another port than the device the run
// is for must first show the same model. port names where it was found.
std::optional<Failure> FindTheDevice(PhaseContext& context, std::string& port);
// FindTheDevice, then opens the port found at the link baud rate.
std::optional<Failure> FindTheDeviceAndOpen(PhaseContext& context, std::string& port);
// Reads "MXFW" at markerOffset and the 3-byte tag that follows it; false
// without the marker.
bool ReadTrailer(CPackageFile& file, uint32_t markerOffset, uint8_t tag[3]);
