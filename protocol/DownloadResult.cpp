#include "protocol/DownloadResult.h"

const char* FailureCauseName(FailureCause cause)
{
    switch (cause) {
    case FailureCause::None: return "";
    case FailureCause::NoAnswer: return "no answer";
    case FailureCause::Refused: return "refused";
    case FailureCause::WrongReply: return "wrong reply word";
    case FailureCause::Trailer: return "trailer";
    case FailureCause::Model: return "model";
    case FailureCause::PortLost: return "port lost";
    case FailureCause::File: return "file";
    case FailureCause::TimedOut: return "timed out";
    case FailureCause::OutOfStep: return "out of step";
    case FailureCause::AnotherDevice: return "another device";
    }
    return "";
}

const char* RunOutcomeName(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Completed: return "completed";
    case RunOutcome::Failed: return "failed";
    case RunOutcome::Refused: return "refused";
    case RunOutcome::ExitedEarly: return "exited early";
    }
    return "";
}

const char* PartStateName(PartReport::State state)
{
    switch (state) {
    case PartReport::State::NotReached: return "not reached";
    case PartReport::State::Absent: return "absent";
    case PartReport::State::Skipped: return "skipped";
    case PartReport::State::Sent: return "sent";
    case PartReport::State::Failed: return "failed";
    }
    return "";
}

std::string DownloadResult::Reason() const
{
    if (Completed())
        return {};
    std::string text = PhaseName() + ", step " + step + ": " + FailureCauseName(cause);
    if (cause == FailureCause::Refused && refusals > 0)
        text += " " + std::to_string(refusals) + " times";
    return text;
}
