#pragma once
// What the download tests share that needs no device: the texts and phase
// commands of a run, a sink that keeps nothing, and the packages.
#include <cstdint>
#include <string>
#include <vector>

#include "pack/lib/PackageBuilder.h"
#include "protocol/Download.h"

extern const char kFailedText[];
extern const char kCompletedText[];
// The phase commands, in the order the phases run (inline: the test tables
// of other files are initialised from it).
inline const std::vector<std::string> kPhaseCommands{"DUI", "RMU", "FSW", "UMV", "DBW"};

// A sink that keeps nothing, with Recovery Mode on: the run's own result is
// what a test reads.
class QuietSink : public IDownloadSink {
public:
    void SetProgressRange(uint16_t) override {}
    void SetProgressPos(int) override {}
    void PhaseStarted(DownloadPhase) override {}
    void WaitingForDevice(std::chrono::milliseconds) override {}
    void PhasesOver() override {}
    void ItemsTaken(uint32_t, uint32_t) override {}
    bool RecoveryMode() override { return true; }
};

// Packages used across the download tests.
pack::Image MakeImage(std::size_t size, uint32_t version, uint32_t seed);
// Sound data giving `packets` whole packets (the version record included).
pack::Sound MakeSound(int packets, uint32_t version, uint32_t seed);
pack::Database MakeDatabase(int packets, uint32_t date, uint32_t seed);
// UI, RD and GPS of two blocks each, sound of two packets, a database of four
// packets; versions 11, 12, 13, sound 14, date 20200102.
pack::PackageSpec SmallFullPackage();
