/*
 * Keeps the latest JSON of each port's run and prints one result at most. The run's own result and
 * the interrupt's both reach PrintOnce under the same mutex, so the first one wins.
 */
#include "cli/lib/DownloadJsonOutput.h"

#include <algorithm>

void DownloadJsonOutput::Observe(const std::string& port, const DownloadState& state)
{
    nlohmann::ordered_json json = InterruptedDownloadJson(state);
    const std::lock_guard lock(m_mutex);
    auto run = std::find_if(m_runs.begin(), m_runs.end(), [&](const auto& entry) { return entry.first == port; });
    if (run == m_runs.end())
        m_runs.emplace_back(port, std::move(json));
    else
        run->second = std::move(json);
}

void DownloadJsonOutput::Print(const nlohmann::ordered_json& json)
{
    const std::lock_guard lock(m_mutex);
    PrintOnce(json);
}

// The caller must hold m_mutex, which guards m_printed.
void DownloadJsonOutput::PrintOnce(const nlohmann::ordered_json& json)
{
    if (m_printed)
        return;
    m_printed = true;
    m_out << JsonText(json) << '\n' << std::flush;
}

nlohmann::ordered_json DownloadJsonOutput::KnownSoFar() const
{
    if (!m_eachDevice)
        return m_runs.empty() ? nlohmann::ordered_json{{"result", "failed"}, {"outcome", "interrupted"}}
                              : m_runs.front().second;
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& [port, json] : m_runs) {
        // The port is set first to take the first place, and again after update, which may have
        // overwritten it with the run's own value.
        nlohmann::ordered_json entry{{"port", port}};
        entry.update(json);
        entry["port"] = port;
        array.push_back(entry);
    }
    return array;
}
