#pragma once
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The `records` command: the records of a record file listed as a table with
// totals, or as CSV for a spreadsheet.

// A date (YYYY-MM-DD, midnight UTC) or an ISO 8601 time
// (2027-01-02T13:45:00.123Z, 2027-01-02T14:45+01:00; UTC when it names no
// zone); nothing when the text is neither.
std::optional<std::chrono::system_clock::time_point> ParseIsoTime(const std::string& text);

// The records whose "started" is at since or after it.
std::vector<nlohmann::ordered_json> RecordsSince(const std::vector<nlohmann::ordered_json>& records,
                                                 std::chrono::system_clock::time_point since);

// One row per record (ended, station, port, USB serial, model, UI version
// before -> after, result, reason) under a header, then the totals.
void PrintRecordsTable(std::ostream& out, const std::vector<nlohmann::ordered_json>& records);
// RFC 4180 CSV: a header row, then one row per record; a field with a comma,
// a quote or a line end in quotes.
void WriteRecordsCsv(std::ostream& out, const std::vector<nlohmann::ordered_json>& records);
