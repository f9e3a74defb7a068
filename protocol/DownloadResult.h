#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package/PackageReport.h"
#include "protocol/PhaseTable.h"

// What a download did and how it ended, for the window and the command line
// to present.

enum class RunOutcome {
    Completed,   // every part that ran was taken and acknowledged
    Failed,      // a phase failed (the failure text is shown)
    Refused,     // the start checks refused the run: wrong model, no GPS
    ExitedEarly, // the run stopped at once: the file could not be opened or is incorrect
};

// Why a run stopped at once, before any phase: each face has its own words
// for it.
enum class RunExit {
    None,
    WrongModel,     // the package is for another model than the device
    FileOpenFailed, // the package file could not be opened or read
    FileIncorrect,  // the package is not laid out as a package must be
    NoGps,          // the package holds GPS firmware and the device has no GPS
    PackageChanged, // the package is not the one its inspection showed (changedPackage)
};

enum class FailureCause {
    None,
    NoAnswer,      // nothing came within the limit (the search included)
    Refused,       // the device refused, or the retries were used up
    WrongReply,    // another word came than the one expected
    Trailer,       // a section's trailer or tag is not as the package must have it
    Model,         // the package's model is not the device's, or the device has no GPS
    PortLost,      // the device's port went away
    File,          // the package file could not be opened or read, is not whole, or changed since its inspection
    TimedOut,      // the device kept saying it was busy beyond the run's limit
    OutOfStep,     // a reply came before its item was sent: which item the device took is not known
    AnotherDevice, // a device on another port does not read as the run's device
};

// "no answer", "refused", "wrong reply word", "trailer", "model", "port lost", "file", "timed out",
// "out of step", "another device"
const char* FailureCauseName(FailureCause cause);
// "completed", "failed", "refused", "exited early"
const char* RunOutcomeName(RunOutcome outcome);

struct PartReport {
    // NotReached: the run ended before the part's turn.
    enum class State { NotReached, Absent, Skipped, Sent, Failed };
    DownloadPhase phase = DownloadPhase::Ui;
    State state = State::NotReached;
    uint64_t bytesSent = 0; // every byte written to the line during the part
    std::string port;       // where the part went (or was to go); empty when no search was made for it

    const char* Name() const { return PhaseRowOf(phase).partName; } // "UI", "RD", "GPS", "sound", "database"
};
// "not reached", "absent", "skipped", "sent", "failed"
const char* PartStateName(PartReport::State state);

struct DownloadResult {
    RunOutcome outcome = RunOutcome::Completed;
    // Where the first failure happened (empty when completed): the phase
    // (none for the start checks) and its step.
    std::optional<DownloadPhase> phase;
    std::string step;
    FailureCause cause = FailureCause::None;
    int refusals = 0; // with FailureCause::Refused: the refusals counted
    // How a refused run or an early exit stopped.
    RunExit exit = RunExit::None;
    std::vector<PartReport> parts;
    // The package as the run read it, when that differed from the inspection
    // the run was asked for (or was refused): nothing was sent.
    std::optional<PackageReport> changedPackage;
    // The test log was asked for but could not be written in full.
    bool logWriteFailed = false;
    // The package's bytes as the run read and checked them, which are the
    // bytes it sends: their SHA-256 (64 hex digits) and count. Empty and 0
    // when the run ended before.
    std::string packageSha256;
    uint64_t packageSize = 0;

    bool Completed() const { return outcome == RunOutcome::Completed; }
    // "start", "UI", "RD", "GPS", "sound", "database"; empty when completed.
    std::string PhaseName() const { return Completed() ? "" : ::PhaseName(phase); }
    // "UI, step block 12: no answer", "sound, step packet 3: refused 5 times";
    // empty when completed.
    std::string Reason() const;
};
