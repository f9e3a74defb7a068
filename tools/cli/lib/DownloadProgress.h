#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "protocol/Download.h"

// The download's progress as a whole, from the run's events: the phase under
// way and the items its device has taken. Every part weighs its bytes, so the
// percentage runs once from 0 to 100 over the run.
//
// A part whose phase never appears (the device has it already) counts as
// done once a later phase starts.

// The parts' sizes in bytes, as the inspection found them, by phase.
using PartSizes = std::array<uint64_t, kPhaseCount>;

// The run's progress so far, as its events left it.
struct BarState {
    std::optional<DownloadPhase> phase;          // the last phase that started
    bool over = false;                           // the run's phases are over
    uint32_t itemsAll = 0;                       // the items of the phase under way
    uint32_t itemsTaken = 0;                     // of those, the ones the device has taken
    bool completed = false;                      // the run completed
    int deviceWaits = 0;                         // the times the run's port had gone and a port was waited for
    std::chrono::milliseconds deviceWaitLimit{}; // the last wait's limit
};

class DownloadProgress {
public:
    explicit DownloadProgress(const PartSizes& sizes);

    // Takes one look at the run's progress. Returns the text of the phase
    // that started since the last look, or null.
    const char* Look(const BarState& bar);

    // 0 to 1, never going back; 1 once the run completed.
    double Fraction() const { return m_fraction; }
    // The text of the phase under way, or of the last one once the run is
    // over; null before the first.
    const char* Phase() const { return m_current < 0 ? nullptr : PhaseText(DownloadPhase(m_current)); }
    // A phase has started and the run's phases are over.
    bool Over() const { return m_over; }
    uint64_t TotalBytes() const { return m_total; }

private:
    void Advance(const BarState& bar);

    PartSizes m_weight{};
    uint64_t m_total = 0;
    int m_current = -1;
    bool m_over = false;
    double m_fraction = 0;
};

// The bytes a second over the last few seconds of a run, from readings of the
// bytes sent so far. A rate over a moment says little (a block counted as it
// starts makes the first tenth of a second look faster than the line), so
// there is none until the readings cover a while and bytes have moved.
class RateWindow {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kSpan = std::chrono::seconds(5);
    static constexpr Clock::duration kLeast = std::chrono::seconds(2);

    void Add(Clock::time_point when, uint64_t bytesSent);
    // Over the readings of the last kSpan; empty while they cover less than
    // kLeast or nothing was sent in them.
    std::optional<double> Rate() const;

private:
    std::deque<std::pair<Clock::time_point, uint64_t>> m_readings;
};

// "12.3 kB/s" (decimal units: B, kB, MB).
std::string FormatRate(double bytesPerSecond);
// "0:07", "1:05:09"; "--:--" when not known (negative).
std::string FormatDuration(double seconds);
