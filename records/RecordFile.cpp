#include "records/RecordFile.h"

#include <fstream>

#include "platform/Utf8Path.h"
#include "records/RecordFileSystem.h"

std::string RecordFileProblem(const std::string& path)
{
    return AppendToRecordFile(path, "");
}

std::string AppendRecord(const std::string& path, const nlohmann::ordered_json& record)
{
    return AppendToRecordFile(path, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

RecordFileReading ReadRecordFile(const std::string& path, bool absentIsEmpty)
{
    RecordFileReading reading;
    std::error_code error;
    const std::filesystem::path file = PathFromUtf8(path);
    if (absentIsEmpty && !std::filesystem::exists(file, error) && !error)
        return reading;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        reading.problem = "cannot read the record file " + path;
        return reading;
    }
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (line.empty())
            continue;
        auto record = nlohmann::ordered_json::parse(line, nullptr, false);
        if (record.is_object())
            reading.records.push_back(std::move(record));
        else
            reading.badLines.push_back(number);
    }
    if (in.bad())
        reading.problem = "cannot read the record file " + path;
    return reading;
}
