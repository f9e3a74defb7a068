#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/DownloadFlow.h"

// A face that keeps the message boxes of a run's ending, in order: for a
// changed package, those of the inspection shown again first.
struct MessageView : IDownloadView {
    std::vector<std::string> messages;

    void ShowVersions(const DeviceVersions&) override {}
    void ShowEnding(const DownloadEnding& ending) override
    {
        if (ending.changedPackage)
            messages.insert(messages.end(), ending.changedPackage->messages.begin(),
                            ending.changedPackage->messages.end());
        for (const EndingBox& box : ending.boxes)
            messages.push_back(box.text);
    }
    bool ReadsVersionsAfterRun() override { return false; }
    void GiveControlsBack(const DownloadEnding& ending, const std::optional<DeviceVersions>&) override
    {
        if (!ending.beforeControls)
            ShowEnding(ending);
    }
};
