/*
 * Turns a bar that restarts with each range into one fraction of the whole run, and works out
 * rates and their text. Look starts a phase through StartPhase when a later one appears, then
 * moves the fraction through Advance. RateWindow stands apart and needs its readings in order of
 * time.
 */
#include "cli/lib/DownloadProgress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The phases that share one range on the bar.
constexpr std::array<int, DownloadProgress::kPhaseCount> kRangeOf = {0, 0, 0, 1, 2};

} // namespace

// The order matters: a phase's number is the index of its weight.
DownloadProgress::DownloadProgress(const PartSizes& sizes)
    : m_weight{sizes.ui, sizes.rd, sizes.gps, sizes.sound, sizes.database}
{
    for (uint64_t weight : m_weight)
        m_total += weight;
}

uint64_t DownloadProgress::WeightFrom(int first, int end) const
{
    uint64_t weight = 0;
    for (int i = first; i < end; ++i)
        weight += m_weight[i];
    return weight;
}

const char* DownloadProgress::Look(const BarState& bar)
{
    // An end reported before any phase has started is not taken as over.
    if (!m_over && bar.over)
        m_over = m_current >= 0;
    if (m_over) {
        if (bar.completed)
            m_fraction = 1;
        return nullptr;
    }
    const int phase = bar.phase ? static_cast<int>(*bar.phase) : -1;
    const char* started = nullptr;
    // Phases only move forward; an earlier or repeated one starts nothing.
    if (phase > m_current) {
        StartPhase(phase, bar);
        started = Phase();
    }
    Advance(bar);
    return started;
}

void DownloadProgress::StartPhase(int phase, const BarState& bar)
{
    // A phase of a new range: the bar still shows the last range's position
    // until the run sets the first one of this range.
    if (m_current < 0 || kRangeOf[phase] != kRangeOf[m_current]) {
        m_spanFirst = phase;
        m_stalePosition = bar.position;
        m_moved = m_current < 0; // the first range is sized before its phase starts
    }
    m_current = phase;
}

void DownloadProgress::Advance(const BarState& bar)
{
    if (m_current < 0 || m_total == 0)
        return;
    // Until the position differs from the one left by the last range, the new range counts as 0
    // rather than nearly full.
    m_moved = m_moved || bar.position != m_stalePosition;
    int spanEnd = m_spanFirst;
    while (spanEnd < kPhaseCount && kRangeOf[spanEnd] == kRangeOf[m_spanFirst])
        ++spanEnd;
    const double within =
        m_moved && bar.range > 0 ? std::clamp(double(bar.position) / bar.range, 0.0, 1.0) : 0.0;
    // With weights 100, 200, 300, 400 and 0, the fourth phase at half its range gives 600 + 0.5 *
    // 400 = 800 of 1000, so 0.8.
    const double done = double(WeightFrom(0, m_spanFirst)) + within * double(WeightFrom(m_spanFirst, spanEnd));
    m_fraction = std::max(m_fraction, done / double(m_total));
}

void RateWindow::Add(Clock::time_point when, uint64_t bytesSent)
{
    m_readings.emplace_back(when, bytesSent);
    // The oldest reading kept is the last one at least kSpan old.
    while (m_readings.size() > 1 && when - m_readings[1].first >= kSpan)
        m_readings.pop_front();
}

std::optional<double> RateWindow::Rate() const
{
    if (m_readings.empty())
        return std::nullopt;
    const auto& [start, startBytes] = m_readings.front();
    const auto& [end, endBytes] = m_readings.back();
    // The byte test also keeps the unsigned subtraction below from wrapping.
    if (end - start < kLeast || endBytes <= startBytes)
        return std::nullopt;
    return double(endBytes - startBytes) / std::chrono::duration<double>(end - start).count();
}

std::string FormatRate(double bytesPerSecond)
{
    char text[32];
    if (bytesPerSecond >= 1e6)
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
    else if (bytesPerSecond >= 1e3)
        std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1e3);
    else
        std::snprintf(text, sizeof text, "%.0f B/s", std::max(bytesPerSecond, 0.0));
    return text;
}

std::string FormatDuration(double seconds)
{
    if (seconds < 0)
        return "--:--";
    // Rounding comes before the split into units, so 59.6 gives "1:00" and not "0:60".
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}
