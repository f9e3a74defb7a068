#pragma once
#include <cstdint>
#include <optional>

#include "package/PackageReport.h"

// The download's phases, one row each, in the order the run takes them. The
// run goes through the rows; the report, the window and the command line take
// their names and texts from them. A new phase is a row here and the
// function that runs it.

enum class DownloadPhase : uint8_t { Ui, Rd, Gps, Sound, Database };
constexpr int kPhaseCount = 5;
// The firmware phases come first: UI, RD and GPS.
constexpr int kFirmwarePhaseCount = 3;

struct PhaseContext;
struct PartEnd;

struct PhaseRow {
    DownloadPhase id;
    const char* partName;         // in the report: "UI", "RD", "GPS", "sound", "database"
    const char* barText;          // under the bar while it runs: "UI", "RD", "GPS", "Sound data", "GPS DB"
    uint32_t PackageSizes::*size; // its part's size as the inspection found it
    PartEnd (*run)(PhaseContext& context);
};
extern const PhaseRow kPhases[kPhaseCount];

inline const PhaseRow& PhaseRowOf(DownloadPhase phase)
{
    return kPhases[static_cast<int>(phase)];
}
// The phase's text under the bar.
inline const char* PhaseText(DownloadPhase phase)
{
    return PhaseRowOf(phase).barText;
}
// The part's name, or "start" for the start checks (no phase).
inline const char* PhaseName(std::optional<DownloadPhase> phase)
{
    return phase ? PhaseRowOf(*phase).partName : "start";
}
