/*
 * Selects records by start time and writes them as a table or as CSV. Both writers fetch values by
 * JSON pointer through Field and Text, which give null and then an empty text where a record lacks
 * the value, so an incomplete record yields an empty cell, not an error. The table shows such a
 * cell as "-"; CSV leaves it empty.
 */
#include "cli/lib/RecordsCommand.h"

#include <algorithm>
#include <cstdio>
#include <regex>

namespace {

using Json = nlohmann::ordered_json;

// The value at pointer ("/before/ui"); null where the record has none.
Json Field(const Json& record, const char* pointer)
{
    // A path that runs through a null, such as /before/ui where before is null, counts as absent,
    // so at() is reached only for a value that exists.
    const Json::json_pointer at(pointer);
    return record.contains(at) ? record.at(at) : Json();
}

// A value as a cell shows it: a text as it is, a number as written, empty
// for null.
std::string Text(const Json& value)
{
    if (value.is_null())
        return {};
    // dump() would put a string in quotes, so strings are taken out directly.
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string Text(const Json& record, const char* pointer)
{
    return Text(Field(record, pointer));
}

// The device's model as the query before the download found it; the
// package's when the device did not tell.
std::string Model(const Json& record)
{
    const std::string device = Text(record, "/before/model");
    return device.empty() ? Text(record, "/package/versions/model") : device;
}

// "005" for a version number, "-" for none.
std::string ShownVersion(const Json& value)
{
    // Anything but an unsigned number, null and text included, shows as "-". Three digits are a
    // minimum: 5 becomes "005", 1234 stays whole.
    if (!value.is_number_unsigned())
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%03u", value.get<unsigned>());
    return text;
}

// Each row's cells, padded to the widest of their column but the last.
void PrintColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows)
{
    // The first row sets the number of columns, so there must be at least one row and none longer
    // than the first; the table's header sees to that. Widths count bytes, not characters shown.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    for (const auto& row : rows) {
        std::string line;
        // Two blanks part the columns: a 4-byte cell in a 7-byte column is followed by 3 + 2 = 5.
        // The last cell gets none, which leaves no trailing blanks.
        for (std::size_t i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i] + std::string(widths[i] - row[i].size() + 2, ' ') : row[i];
        out << line << '\n';
    }
}

std::string CsvField(const std::string& text)
{
    // Only a text with a special character is quoted, and quotes inside it are doubled: a "b", c
    // becomes "a ""b"", c".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// One CSV column: its header and where its value lies in a record. A null pointer marks the column
// that Model works out. The array's order is the order in the file.
struct CsvColumn {
    const char* name;
    const char* pointer;
};
const CsvColumn kCsvColumns[] = {
    {"id", "/id"},
    {"station", "/station"},
    {"tool_version", "/tool_version"},
    {"port", "/port"},
    {"vid_pid", "/usb/vid_pid"},
    {"usb_serial", "/usb/serial"},
    {"by_id", "/usb/by_id"},
    {"package_file", "/package/file"},
    {"package_sha256", "/package/sha256"},
    {"model", nullptr}, // Model()
    {"before_ui", "/before/ui"},
    {"before_rd", "/before/rd"},
    {"before_gps", "/before/gps"},
    {"after_ui", "/after/ui"},
    {"after_rd", "/after/rd"},
    {"after_gps", "/after/gps"},
    {"result", "/result"},
    {"reason", "/reason"},
    {"started", "/started"},
    {"ended", "/ended"},
    {"seconds", "/seconds"},
};

} // namespace

std::optional<std::chrono::system_clock::time_point> ParseIsoTime(const std::string& text)
{
    using namespace std::chrono;
    // Groups: 1 to 3 the date, 4 to 6 the time, 7 the fraction, 8 the whole zone, 9 its sign, 10
    // and 11 its hours and minutes.
    static const std::regex iso(R"((\d{4})-(\d{2})-(\d{2}))"
                                R"((?:T(\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?(Z|([+-])(\d{2}):?(\d{2}))?)?)");
    std::smatch m;
    if (!std::regex_match(text, m, iso))
        return std::nullopt;
    // A group that did not match counts as 0, which makes a bare date midnight and a missing zone
    // UTC.
    const auto number = [&](int i) { return m[i].matched ? std::stoi(m[i].str()) : 0; };
    const year_month_day date{year{number(1)}, month{static_cast<unsigned>(number(2))},
                              day{static_cast<unsigned>(number(3))}};
    // The pattern checks only digits; this turns away dates such as 30 February and times such as
    // 24:00. A leap second, :60, is refused too.
    if (!date.ok() || number(4) > 23 || number(5) > 59 || number(6) > 59 || number(10) > 23 || number(11) > 59)
        return std::nullopt;
    // Padding on the right turns the fraction into nanoseconds: "5" becomes 500000000, and no
    // fraction becomes 0.
    std::string fraction = m[7].str();
    fraction.resize(9, '0');
    // Local time is ahead of UTC by the offset, so it is subtracted: 14:45+01:00 gives 13:45 UTC.
    const minutes offset = (m[9].str() == "-" ? -1 : 1) * (hours{number(10)} + minutes{number(11)});
    return sys_days{date} + hours{number(4)} + minutes{number(5)} + seconds{number(6)} +
           duration_cast<system_clock::duration>(nanoseconds{std::stol(fraction)}) - offset;
}

std::vector<nlohmann::ordered_json> RecordsSince(const std::vector<nlohmann::ordered_json>& records,
                                                 std::chrono::system_clock::time_point since)
{
    std::vector<Json> kept;
    for (const Json& record : records) {
        // A record whose start is missing or unreadable is left out, however early since is.
        const auto started = ParseIsoTime(Text(record, "/started"));
        if (started && *started >= since)
            kept.push_back(record);
    }
    return kept;
}

void PrintRecordsTable(std::ostream& out, const std::vector<nlohmann::ordered_json>& records)
{
    std::vector<std::vector<std::string>> rows{
        {"ENDED", "STATION", "PORT", "USB SERIAL", "MODEL", "UI", "RESULT", "REASON"}};
    std::size_t completed = 0, failed = 0, refused = 0;
    for (const Json& record : records) {
        const std::string result = Text(record, "/result");
        // Each comparison adds 0 or 1. A record with another result counts only in the overall
        // number, so the three need not add up to it.
        completed += result == "completed";
        failed += result == "failed";
        refused += result == "refused";
        rows.push_back({Text(record, "/ended"), Text(record, "/station"), Text(record, "/port"),
                        Text(record, "/usb/serial"), Model(record),
                        ShownVersion(Field(record, "/before/ui")) + " -> " + ShownVersion(Field(record, "/after/ui")),
                        result, Text(record, "/reason")});
    }
    for (auto& row : rows)
        for (auto& cell : row)
            if (cell.empty())
                cell = "-";
    PrintColumns(out, rows);
    out << records.size() << (records.size() == 1 ? " record: " : " records: ") << completed << " completed, " << failed
        << " failed, " << refused << " refused\n";
}

void WriteRecordsCsv(std::ostream& out, const std::vector<nlohmann::ordered_json>& records)
{
    const char* separator = "";
    for (const CsvColumn& column : kCsvColumns) {
        out << separator << column.name;
        separator = ",";
    }
    out << "\r\n";
    for (const Json& record : records) {
        const char* separator = "";
        for (const CsvColumn& column : kCsvColumns) {
            out << separator << CsvField(column.pointer ? Text(record, column.pointer) : Model(record));
            separator = ",";
        }
        out << "\r\n";
    }
}
