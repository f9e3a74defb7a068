#include <fstream>

#include "platform/Utf8Path.h"
#include "records/RecordFile.h"
#include "records/RecordFileSystem.h"
#include "records/RecordLedger.h"

namespace {

std::string LedgerPath(const std::string& recordFile)
{
    return recordFile + ".sent";
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

bool IsRecordId(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !IsHexDigit(text[i]))
            return false;
    }
    return true;
}

std::unordered_set<std::string> ReadLedger(const std::string& recordFile)
{
    std::unordered_set<std::string> ids;
    std::ifstream in(PathFromUtf8(LedgerPath(recordFile)), std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (IsRecordId(line))
            ids.insert(line);
    return ids;
}

std::string AppendToLedger(const std::string& recordFile, const std::vector<std::string>& ids)
{
    std::string lines;
    for (const auto& id : ids)
        lines += id + "\n";
    return AppendToRecordFile(LedgerPath(recordFile), lines);
}

std::vector<nlohmann::ordered_json> WaitingRecords(const std::string& recordFile,
                                                   const std::unordered_set<std::string>& sent)
{
    std::vector<nlohmann::ordered_json> waiting;
    std::unordered_set<std::string> seen;
    for (auto& record : ReadRecordFile(recordFile, true).records) {
        const auto id = record.find("id");
        if (id == record.end() || !id->is_string())
            continue;
        const std::string text = id->get<std::string>();
        if (IsRecordId(text) && !sent.contains(text) && seen.insert(text).second)
            waiting.push_back(std::move(record));
    }
    return waiting;
}

std::size_t CountWaitingRecords(const std::string& recordFile)
{
    return WaitingRecords(recordFile, ReadLedger(recordFile)).size();
}
