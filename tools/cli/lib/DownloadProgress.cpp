/*
 * Works out how far a download is and how fast it goes. DownloadProgress::Look follows the phases
 * and lets Advance weigh them by part size into one fraction, while RateWindow derives a rate from
 * recent byte counts. The two share no state; the format functions turn such figures into text.
 */
#include "cli/lib/DownloadProgress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

DownloadProgress::DownloadProgress(const PartSizes& sizes) : m_weight(sizes)
{
    for (uint64_t weight : m_weight)
        m_total += weight;
}

const char* DownloadProgress::Look(const BarState& bar)
{
    // The end counts only once a phase has been seen. After it the fraction stays where it
    // stopped, unless this or a later look finds the bar completed.
    if (!m_over && bar.over)
        m_over = m_current >= 0;
    if (m_over) {
        if (bar.completed)
            m_fraction = 1;
        return nullptr;
    }
    const int phase = bar.phase ? static_cast<int>(*bar.phase) : -1;
    const char* started = nullptr;
    // Phases only move forward; a lower or missing one leaves the current phase as it is.
    if (phase > m_current) {
        m_current = phase;
        started = Phase();
    }
    Advance(bar);
    return started;
}

void DownloadProgress::Advance(const BarState& bar)
{
    if (m_current < 0 || m_total == 0)
        return;
    uint64_t done = 0;
    for (int i = 0; i < m_current; ++i)
        done += m_weight[i];
    const double within = bar.itemsAll > 0 ? std::min(double(bar.itemsTaken) / bar.itemsAll, 1.0) : 0.0;
    // With weights 100, 300 and 600, half of the second phase gives (100 + 150) / 1000 = 0.25. The
    // maximum keeps the figure from going back.
    m_fraction = std::max(m_fraction, (double(done) + within * double(m_weight[m_current])) / double(m_total));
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
    // The byte check also prevents unsigned wrap and makes any rate returned positive, which
    // RunPace::Current divides by.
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
    // Rounded before splitting, so 59.6 s reads "1:00", not "0:60".
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}
