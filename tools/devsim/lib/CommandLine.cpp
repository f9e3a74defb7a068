/*
 * Turns the argument list into Options by walking it once from left to right. Plain flags are
 * handled in the walk itself; an option with a value goes to ParseValueOption, which tries the
 * text options, then the fault table, then the number table. A fault's value is split at its
 * colons before its command, step, count and index are checked. The package of --versions-from is
 * read after the walk, when the versions set by options are known. The first failure ends the
 * parse, and Options may then be partly filled.
 */
#include "devsim/lib/CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

#include "devsim/lib/Exchanges.h"
#include "devsim/lib/PackageVersions.h"

namespace devsim {
namespace {

// Stored as a fault's times when it has no limit. ParseCount takes numbers from 1 up, so no parsed
// number can be mistaken for it.
constexpr int kAlways = -1;
constexpr unsigned long kMaxIndex = 65535;
constexpr unsigned long kMaxCount = 65535;
constexpr const char* kFaultShape = "expected CMD:STEP[:INDEX][:xN|:always]";

// One row for each option with a numeric value: ParseNumber checks the value against max, then
// store puts it into its field of Config.
struct NumberOption {
    const char* name;
    unsigned long max;
    void (*store)(Config&, unsigned long);
    // The base the value is read in, 10 for rows that leave it out. --adapter-event-char has 16,
    // so its "1A" is 26.
    int base = 10;
};

// The limit in a row also keeps the cast in its store from losing bits: 63 fits uint8_t, 1023 and
// 65535 fit uint16_t. A limit wider than the cast's type would let a value through that is then
// cut silently.
const NumberOption kNumberOptions[] = {
    {"--model", 63, [](Config& c, unsigned long v) { c.model = static_cast<uint8_t>(v); }},
    {"--ui", 1023, [](Config& c, unsigned long v) { c.uiVersion = static_cast<uint16_t>(v); }},
    {"--rd", 1023, [](Config& c, unsigned long v) { c.rdVersion = static_cast<uint16_t>(v); }},
    {"--gps", 1023, [](Config& c, unsigned long v) { c.gpsVersion = static_cast<uint16_t>(v); }},
    {"--sound", 65535, [](Config& c, unsigned long v) { c.soundVersion = static_cast<uint16_t>(v); }},
    {"--db-date", 0xFFFFFFFF, [](Config& c, unsigned long v) { c.dbDate = static_cast<uint32_t>(v); }},
    {"--ui-after", 1023, [](Config& c, unsigned long v) { c.uiAfterDownload = static_cast<uint16_t>(v); }},
    {"--rd-after", 1023, [](Config& c, unsigned long v) { c.rdAfterDownload = static_cast<uint16_t>(v); }},
    {"--gps-after", 1023, [](Config& c, unsigned long v) { c.gpsAfterDownload = static_cast<uint16_t>(v); }},
    {"--sound-after", 65535, [](Config& c, unsigned long v) { c.soundAfterDownload = static_cast<uint16_t>(v); }},
    {"--turnaround", 60000, [](Config& c, unsigned long v) { c.turnaroundMs = static_cast<uint32_t>(v); }},
    {"--late", 1000, [](Config& c, unsigned long v) { c.latePercent = static_cast<uint32_t>(v); }},
    {"--adapter-latency", 1000, [](Config& c, unsigned long v) { c.adapterLatencyMs = static_cast<uint32_t>(v); }},
    {"--adapter-event-char", 255, [](Config& c, unsigned long v) { c.adapterEventChar = static_cast<int>(v); }, 16},
    {"--replug-after", 600000, [](Config& c, unsigned long v) { c.replugAfterMs = static_cast<uint32_t>(v); }},
};

// Each fault option commits its kind at one step, so many times by default.
struct FaultOption {
    const char* name;
    FaultKind kind;
    // Used when the value gives no count. A count in the value replaces it, so --too-late with x2
    // stores 2 and not kAlways.
    int times;
};

constexpr FaultOption kFaultOptions[] = {
    {"--silent", FaultKind::Silent, 1},
    {"--wrong-word", FaultKind::WrongWord, 1},
    {"--refuse", FaultKind::Refuse, 1},
    {"--short-reply", FaultKind::ShortReply, 1},
    {"--stray-byte", FaultKind::StrayByteBefore, 1},
    {"--double-ack", FaultKind::Doubled, 1},
    {"--stray-ack", FaultKind::StrayAck, 1},
    {"--version-zero", FaultKind::VersionZero, 1},
    {"--bad-date", FaultKind::BadDate, 1},
    {"--unplug", FaultKind::Vanish, 1},
    {"--unplug-after", FaultKind::VanishAfterReply, 1},
    {"--too-late", FaultKind::Late, kAlways},
};

// FindStep compares these names exactly, so "Data" is not a step.
constexpr std::pair<const char*, Step> kSteps[] = {
    {"handshake", Step::Handshake},
    {"answer", Step::Answer},
    {"data", Step::Data},
    {"echo", Step::Echo},
    {"ready", Step::Ready},
    {"announce", Step::Announce},
    {"announce-ack", Step::AnnounceAck},
    {"block-number", Step::BlockNumber},
    {"block", Step::Block},
    {"erase", Step::Erase},
    {"end-ready", Step::EndReady},
    {"end", Step::End},
};

bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value, int base = 10)
{
    char* end = nullptr;
    // strtoul reports overflow through errno and leaves it alone on success, so an old error has
    // to be cleared first.
    errno = 0;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, base);
    // Refuses overflow, text without a number at its start (an empty one too), trailing characters
    // such as the k of "12k", and a number above max. In these cases *value stays as it was.
    if (errno != 0 || end == text.c_str() || *end != '\0' || parsed > max)
        return false;
    *value = parsed;
    return true;
}

// Keeps empty fields and gives one field more than there are separators: "UMV:data::x2" becomes
// "UMV", "data", "" and "x2", and an empty text gives one empty field.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
        fields.push_back(text.substr(start, end - start));
    }
    fields.push_back(text.substr(start));
    return fields;
}

std::optional<Step> FindStep(const std::string& name)
{
    for (const auto& [stepName, step] : kSteps) {
        if (name == stepName)
            return step;
    }
    return std::nullopt;
}

// Goes by the look of the field alone. Whether a number follows the x is left to ParseCount, so
// "xy" is reported as a bad count and not as a bad index.
bool IsCount(const std::string& field)
{
    return field == "always" || field.starts_with('x');
}

// "always", or "xN" with N from 1.
bool ParseCount(const std::string& field, int* times)
{
    if (field == "always") {
        *times = kAlways;
        return true;
    }
    unsigned long count = 0;
    // Cuts off the leading x, which IsCount has already seen: "x3" gives 3, and a bare "x" leaves
    // an empty text, which ParseNumber refuses.
    if (!ParseNumber(field.substr(1), kMaxCount, &count) || count == 0)
        return false;
    *times = static_cast<int>(count);
    return true;
}

// The optional INDEX and count that follow CMD:STEP; the reason when they do
// not parse, else empty.
std::string ParseIndexAndCount(std::vector<std::string> fields, Fault* fault)
{
    // The count is looked for at the end because the index before it may be missing: {"3", "x2"}
    // gives index 3 and 2 times, {"x2"} only the count. What is left out keeps the value
    // ParseFault put into fault.
    if (!fields.empty() && IsCount(fields.back())) {
        if (!ParseCount(fields.back(), &fault->times)) {
            return "bad count \"" + fields.back() + "\": xN with N from 1, or always";
        }
        fields.pop_back();
    }
    // With the count gone, one field at most may remain, so "UMV:data:3:4" fails here although
    // ParseFault accepts its four fields.
    if (fields.size() > 1)
        return kFaultShape;
    if (fields.empty())
        return {};
    unsigned long index = 0;
    if (!ParseNumber(fields[0], kMaxIndex, &index))
        return "bad index \"" + fields[0] + "\"";
    fault->index = static_cast<int>(index);
    return {};
}

// CMD:STEP[:INDEX][:xN|:always] as the fault the option commits.
std::optional<Fault> ParseFault(const FaultOption& option, const std::string& text, std::string* reason)
{
    const std::vector<std::string> fields = Split(text, ':');
    if (fields.size() < 2 || fields.size() > 4) {
        *reason = kFaultShape;
        return std::nullopt;
    }
    const std::optional<Step> step = FindStep(fields[1]);
    // Step::Answer only fills the place of an unknown step: that case sets a reason below, and the
    // fault is not returned. The index starts at -1, which stays when the text names none.
    Fault fault{fields[0], step.value_or(Step::Answer), option.kind, option.times, -1};
    if (fault.command != "*" && !IsCommandWord(fault.command)) {
        *reason = "unknown command \"" + fault.command + "\"";
    } else if (!step) {
        *reason = "unknown step \"" + fields[1] + "\"";
    } else {
        *reason = ParseIndexAndCount({fields.begin() + 2, fields.end()}, &fault);
    }
    if (!reason->empty())
        return std::nullopt;
    return fault;
}

// A completed download installs the package's version of each part it holds,
// unless an --*-after option named one.
bool InstallPackageVersions(const std::string& path, Config& config, std::string* error)
{
    const std::optional<PackageVersions> versions = ReadPackageVersions(path, error);
    if (!versions)
        return false;
    // Zero counts as not set, so --ui-after 0 still lets the package fill in its version. The
    // sound version is not taken from the package.
    const auto install = [](uint16_t& after, uint16_t version) {
        if (after == 0)
            after = version;
    };
    install(config.uiAfterDownload, versions->ui);
    install(config.rdAfterDownload, versions->rd);
    install(config.gpsAfterDownload, versions->gps);
    return true;
}

// An option that takes a value; false with the reason when it is unknown or
// its value is bad.
bool ParseValueOption(const std::string& name, const std::string& value, Options* options, std::string* versionsFrom,
                      std::string* error)
{
    // The text options are stored without a check of their value; given twice, the last one stays.
    if (name == "--link") {
        options->link = value;
        return true;
    }
    if (name == "--received") {
        options->receivedFolder = value;
        return true;
    }
    if (name == "--first-byte") {
        options->firstByteFile = value;
        return true;
    }
    if (name == "--versions-from") {
        *versionsFrom = value;
        return true;
    }
    for (const FaultOption& option : kFaultOptions) {
        if (name != option.name)
            continue;
        std::string reason;
        const std::optional<Fault> fault = ParseFault(option, value, &reason);
        if (!fault) {
            *error = "bad value \"" + value + "\" for " + name + ": " + reason;
            return false;
        }
        // Faults add up in the order given, whereas a number option given again replaces its
        // earlier value.
        options->faults.push_back(*fault);
        return true;
    }
    for (const NumberOption& option : kNumberOptions) {
        if (name != option.name)
            continue;
        unsigned long number = 0;
        if (!ParseNumber(value, option.max, &number, option.base)) {
            *error = "bad value for " + name + ": " + value;
            return false;
        }
        option.store(options->config, number);
        return true;
    }
    *error = "unknown option: " + name;
    return false;
}

} // namespace

Parsed ParseCommandLine(const std::vector<std::string>& args, Options* options, std::string* error)
{
    std::string versionsFrom;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Ends the parse at once, as --version does: a bad argument further on goes unnoticed,
        // while one before it has already given Bad.
        if (arg == "--help")
            return Parsed::Help;
        if (arg == "--version")
            return Parsed::Version;
        // Flags are tested before the check for a following argument, so they may stand last. Any
        // other option takes the next argument whatever it looks like: "--link --help" sets the
        // link to "--help".
        if (arg == "--paced") {
            options->config.paced = true;
        } else if (arg == "--stdin-exit") {
            options->stdinExit = true;
        } else if (i + 1 >= args.size()) {
            *error = "unknown option or missing value: " + arg;
            return Parsed::Bad;
        } else if (!ParseValueOption(arg, args[++i], options, &versionsFrom, error)) {
            return Parsed::Bad;
        }
    }
    // With --ui-after 12 on either side of --versions-from, 12 stays and the package fills only
    // what is still zero.
    if (!versionsFrom.empty() && !InstallPackageVersions(versionsFrom, options->config, error)) {
        *error = "--versions-from: " + *error;
        return Parsed::Bad;
    }
    return Parsed::Run;
}

} // namespace devsim
