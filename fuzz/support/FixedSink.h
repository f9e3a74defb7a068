/*
 * Lets a download run without a window: notifications are dropped, and a run that asks for
 * Recovery Mode gets the constructor's value each time, so the answer cannot change midway.
 */
#pragma once
#include "protocol/Download.h"

// A run's progress goes nowhere; Recovery Mode is fixed.
class FixedSink : public IDownloadSink {
public:
    explicit FixedSink(bool recoveryMode) : m_recoveryMode(recoveryMode) {}
    void SetProgressRange(uint16_t) override {}
    void SetProgressPos(int) override {}
    void PhaseStarted(DownloadPhase) override {}
    void WaitingForDevice(std::chrono::milliseconds) override {}
    void PhasesOver() override {}
    void ItemsTaken(uint32_t, uint32_t) override {}
    bool RecoveryMode() override { return m_recoveryMode; }

private:
    const bool m_recoveryMode;
};
