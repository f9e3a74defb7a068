/*
 * Maps command words to the exchanges that answer them: queries and firmware parts through tables
 * of constants, "UMV" and "DBW" by direct comparison. IsCommandWord repeats the lookups of
 * MakeExchange without building anything, so the two must stay in step. A new query needs only a
 * row in kQueries, but a new part or directly compared word has to go into both.
 */
#include "devsim/lib/Exchanges.h"

namespace devsim {
namespace {

// The member pointers say where a part's bytes and versions live in Received and Config, so one
// FirmwarePhase class serves all three parts.
const FirmwarePhase::Part kUiPart{"DUI", "N3D", &Received::ui, &Config::uiVersion, &Config::uiAfterDownload};
const FirmwarePhase::Part kRdPart{"RMU", "MZD", &Received::rd, &Config::rdVersion, &Config::rdAfterDownload};
const FirmwarePhase::Part kGpsPart{"FSW", "M0@", &Received::gps, &Config::gpsVersion, &Config::gpsAfterDownload};

struct QueryEntry {
    const char* command;
    VersionQuery::Kind kind;
};

constexpr QueryEntry kQueries[] = {
    {"UIV", VersionQuery::Kind::Ui},   {"RDV", VersionQuery::Kind::Rd},    {"VSF", VersionQuery::Kind::Gps},
    {"VBD", VersionQuery::Kind::Date}, {"VVR", VersionQuery::Kind::Sound},
};

} // namespace

// Begin has not been called on the exchange returned. It keeps a reference to link, which must
// outlive it.
std::unique_ptr<Exchange> MakeExchange(const std::string& command, Link& link)
{
    for (const QueryEntry& query : kQueries) {
        if (command == query.command)
            return std::make_unique<VersionQuery>(link, command, query.kind);
    }
    for (const FirmwarePhase::Part* part : {&kUiPart, &kRdPart, &kGpsPart}) {
        if (command == part->command)
            return std::make_unique<FirmwarePhase>(link, *part);
    }
    if (command == "UMV")
        return std::make_unique<SoundPhase>(link);
    if (command == "DBW")
        return std::make_unique<DatabasePhase>(link);
    return nullptr;
}

bool IsCommandWord(const std::string& command)
{
    for (const QueryEntry& query : kQueries) {
        if (command == query.command)
            return true;
    }
    for (const FirmwarePhase::Part* part : {&kUiPart, &kRdPart, &kGpsPart}) {
        if (command == part->command)
            return true;
    }
    return command == "UMV" || command == "DBW";
}

std::unique_ptr<Exchange> MakeGpsWithoutCommand(Link& link, bool sendReady)
{
    auto phase = std::make_unique<FirmwarePhase>(link, kGpsPart);
    // Takes the place of Begin, which would answer a command word that never came.
    phase->BeginWithoutCommand(sendReady);
    return phase;
}

} // namespace devsim
