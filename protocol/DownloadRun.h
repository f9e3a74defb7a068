#pragma once
// One run of the download: the start checks, then the phases in turn, and the
// report of what they did; internal to the download's source files
// (Download.h is the interface).
#include "protocol/DownloadPhases.h"

class DownloadRun {
public:
    DownloadRun(ISerialLine& line, IDeviceSearch& search, const DownloadRequest& request, IDownloadSink& sink);
    // The whole run, from the start checks to the end of the run.
    DownloadResult Run();

private:
    // How the start or a part ended, for the run.
    enum class Outcome {
        Continue, // go on with the next phase
        Failed,   // the run has failed: go to the end of the run
        Exited,   // the run stopped at once (refused or an early exit)
    };

    // Exits that end the run at once, without the end of the run.
    struct EarlyExit;
    static const EarlyExit kWrongModel, kFileOpenFailed, kFileIncorrect, kNoGps, kPackageChanged;
    Outcome ExitAtOnce(const EarlyExit& exit);
    // An exit of the start checks, which fail at that step.
    Outcome ExitAtStart(const EarlyExit& exit, const char* step);

    Outcome RunFirmwarePackage();
    Outcome RunDatabaseOnly();
    // Notes how a part's phase ended.
    Outcome EndPart(int part, const PartEnd& end);

    // The start checks of a firmware package; they fill the plan.
    Outcome StartChecks();
    // Opens the package and reads it whole, at most maxLength bytes, then
    // inspects what it read: every later read is of those bytes.
    Outcome ReadPackage(uint64_t maxLength);
    Outcome CheckInspection();
    // Every part of the layout lies within the file and has a count that travels.
    bool LayoutFits(const PackageHeader& header) const;
    bool CheckUiTrailer(uint32_t uiSize);
    void PlanFirmware();

    void EndOfRun();
    // Notes the first failure of the run (later ones are consequences);
    // no phase for the start checks.
    void NoteFailure(const Failure& failure, std::optional<DownloadPhase> phase);

    CountingLine m_line;
    const DownloadRequest& m_request;
    IDownloadSink& m_sink;
    ProgressBar m_bar;
    Transfer m_transfer;
    CPackageFile m_file;
    CTestLog m_log;
    DownloadPlan m_plan;
    PhaseContext m_context;
    DownloadResult m_report;
};
