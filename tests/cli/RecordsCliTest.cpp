/*
 * Runs the records command on record files with one JSON object per line and compares the table,
 * CSV and JSON output exactly. Three fixed records, one for each result, are joined into a file in
 * a temporary folder; the expected table rows and CSV header are constants beside them, so a
 * change to a record needs the same change in its expected text. One table covers filters, formats
 * and errors for a named file, and a last test covers the default file name.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "support/TempFiles.h"

namespace {

// Three records as a station writes them: a completed download, a failed one
// whose reason has a comma and a quote, and a refused one on another day.
const char kCompleted[] =
    R"({"id":"0b1e28ba-2fa1-41d2-883f-0016d3cca427","station":"bench-1","tool_version":"1.01",)"
    R"("port":"/dev/ttyUSB0","usb":{"vid_pid":"0403:6001","serial":"A50285BI",)"
    R"("by_id":"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0","manufacturer":"FTDI",)"
    R"("product":"FT232R USB UART"},"package":{"file":"kzt5.bin","size":373334,"sha256":"76b8dfc4",)"
    R"("versions":{"model":"KZT5","model_code":3,"ui":8,"rd":9,"gps":10,"sound":4,"db_date":"2020-01-15"}},)"
    R"("before":{"model":"KZT5","model_code":3,"ui":5,"rd":6,"gps":7,"db_date":"2019-05-22"},)"
    R"("after":{"model":"KZT5","model_code":3,"ui":8,"rd":9,"gps":10,"db_date":"2020-01-15"},)"
    R"("parts":[],"result":"completed","reason":null,"started":"2027-01-02T13:45:00.123Z",)"
    R"("ended":"2027-01-02T13:45:34.456Z","seconds":34.333})";
// In a raw string the backslashes are part of the file's text. JSON decodes \" to a plain quote,
// which the table shows as it is and the CSV doubles.
const char kFailed[] =
    R"({"id":"1b1e28ba-2fa1-41d2-883f-0016d3cca427","station":"bench-1","tool_version":"1.01",)"
    R"("port":"/dev/ttyUSB1","usb":{"vid_pid":null,"serial":null,"by_id":null,"manufacturer":null,)"
    R"("product":null},"package":{"file":"kzt5.bin","size":373334,"sha256":"76b8dfc4",)"
    R"("versions":{"model":"KZT5","model_code":3,"ui":8,"rd":9,"gps":10,"sound":4,"db_date":"2020-01-15"}},)"
    R"("before":{"model":"KZT5","model_code":3,"ui":5,"rd":6,"gps":7,"db_date":"2019-05-22"},)"
    R"("after":null,"parts":[],"result":"failed","reason":"RD, step block 3: \"refused\" 5 times",)"
    R"("started":"2027-01-02T14:00:00.000Z","ended":"2027-01-02T14:00:01.500Z","seconds":1.5})";
// The package is for a KZT5 but the device is a KZT3: table and CSV show the model found in
// before. The null GPS version becomes an empty CSV field.
const char kRefused[] =
    R"({"id":"2b1e28ba-2fa1-41d2-883f-0016d3cca427","station":"line 2","tool_version":"1.01",)"
    R"("port":"COM3","usb":{"vid_pid":null,"serial":null,"by_id":null,"manufacturer":null,"product":null},)"
    R"("package":{"file":"kzt5.bin","size":373334,"sha256":"76b8dfc4",)"
    R"("versions":{"model":"KZT5","model_code":3,"ui":8,"rd":9,"gps":10,"sound":4,"db_date":"2020-01-15"}},)"
    R"("before":{"model":"KZT3","model_code":1,"ui":5,"rd":6,"gps":null,"db_date":null},)"
    R"("after":null,"parts":[],"result":"refused","reason":"start, step model: package is for KZT5, the device )"
    R"(is a KZT3","started":"2027-01-03T09:00:00.000Z","ended":"2027-01-03T09:00:00.250Z","seconds":0.25})";

// Column widths follow the widest cell. This header and the rows below fit a listing that contains
// the completed record, as no cell of the other two is wider before the last column; the refused
// record alone gives a narrower table, spelled out in its own row.
const char kTableHeader[] =
    "ENDED                     STATION  PORT          USB SERIAL  MODEL  UI          RESULT"
    "     REASON\n";
// The UI column joins the versions before and after, padded to three digits: 5 and 8 give 005 ->
// 008. A null reason is shown as a dash.
const char kCompletedRow[] =
    "2027-01-02T13:45:34.456Z  bench-1  /dev/ttyUSB0  A50285BI    KZT5   005 -> 008  "
    "completed  -\n";
// after is null, so a dash follows the arrow; the null USB serial gives another.
const char kFailedRow[] =
    "2027-01-02T14:00:01.500Z  bench-1  /dev/ttyUSB1  -           KZT5   005 -> -    "
    "failed     RD, step block 3: \"refused\" 5 times\n";
const char kRefusedRow[] =
    "2027-01-03T09:00:00.250Z  line 2   COM3          -           KZT3   005 -> -    "
    "refused    start, step model: package is for KZT5, the device is a KZT3\n";
// The columns are a selection: package size, parts and database dates have none. Lines end in CR
// LF, unlike those of the table and the JSON output.
const char kCsvHeader[] =
    "id,station,tool_version,port,vid_pid,usb_serial,by_id,package_file,package_sha256,model,"
    "before_ui,before_rd,before_gps,after_ui,after_rd,after_gps,result,reason,started,ended,"
    "seconds\r\n";

// The file's lines, each with its line end.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

TEST(RecordsCli, ListsTheRecordsOfAFile)
{
    // An empty file member means that no file is created, so a row cannot describe an empty record
    // file.
    struct Row {
        const char* name;
        std::string file; // the record file's contents; none when empty
        std::vector<std::string> args;
        int exitCode;
        std::string out, err; // err after "flashwright-cli"
    };
    const std::string all = Lines({kCompleted, kFailed, kRefused});
    const std::string table = std::string(kTableHeader) + kCompletedRow + kFailedRow + kRefusedRow;
    // The cut row keeps 120 characters of the third record: the exit code stays 0, the notice goes
    // to stderr and the totals count two records. In the zone row the bound is a point in time:
    // compared as text, 14:00 would sort before 15:00 and the failed record would be lost. The
    // last two rows exit with 2, as 2027-02-30 is no calendar day and the file does not exist.
    const Row rows[] = {
        {"TableWithTotals", all, {}, 0, table + "3 records: 1 completed, 1 failed, 1 refused\n", ""},
        // A crash cut the last line: it is named, and the rest listed.
        {"CutLastLine",
         Lines({kCompleted, kFailed}) + std::string(kRefused).substr(0, 120),
         {},
         0,
         std::string(kTableHeader) + kCompletedRow + kFailedRow + "2 records: 1 completed, 1 failed, 0 refused\n",
         ": FILE: line 3 is not a whole record (cut by a crash?); left out\n"},
        {"SinceADay",
         all,
         {"--since", "2027-01-03"},
         0,
         "ENDED                     STATION  PORT  USB SERIAL  MODEL  UI        RESULT   REASON\n"
         "2027-01-03T09:00:00.250Z  line 2   COM3  -           KZT3   005 -> -  refused  start, step model: package "
         "is for KZT5, the device is a KZT3\n1 record: 0 completed, 0 failed, 1 refused\n",
         ""},
        // 15:00 at UTC+1 is 14:00 UTC: the failed download started then.
        {"SinceATimeInAZone",
         all,
         {"--since", "2027-01-02T15:00:00.000+01:00", "--csv"},
         0,
         std::string(kCsvHeader) +
             "1b1e28ba-2fa1-41d2-883f-0016d3cca427,bench-1,1.01,/dev/ttyUSB1,,,,kzt5.bin,76b8dfc4,KZT5,5,6,7,,,,"
             "failed,\"RD, step block 3: \"\"refused\"\" 5 times\",2027-01-02T14:00:00.000Z,"
             "2027-01-02T14:00:01.500Z,1.5\r\n"
             "2b1e28ba-2fa1-41d2-883f-0016d3cca427,line 2,1.01,COM3,,,,kzt5.bin,76b8dfc4,KZT3,5,6,,,,,refused,"
             "\"start, step model: package is for KZT5, the device is a KZT3\",2027-01-03T09:00:00.000Z,"
             "2027-01-03T09:00:00.250Z,0.25\r\n",
         ""},
        {"CsvOfEveryField",
         Lines({kCompleted}),
         {"--csv"},
         0,
         std::string(kCsvHeader) +
             "0b1e28ba-2fa1-41d2-883f-0016d3cca427,bench-1,1.01,/dev/ttyUSB0,0403:6001,A50285BI,"
             "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0,kzt5.bin,76b8dfc4,KZT5,5,6,7,8,9,10,"
             "completed,,2027-01-02T13:45:00.123Z,2027-01-02T13:45:34.456Z,34.333\r\n",
         ""},
        {"Json",
         Lines({kCompleted, kRefused}),
         {"--json"},
         0,
         "[" + std::string(kCompleted) + "," + kRefused + "]\n",
         ""},
        {"SinceNoDate",
         all,
         {"--since", "2027-02-30"},
         2,
         "",
         " records: --since takes a date (YYYY-MM-DD) or an ISO 8601 time (2027-01-02T13:45:00Z), not 2027-02-30\n"},
        {"NoFile", "", {}, 2, "", ": cannot read the record file FILE\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row keeps a file written by one row out of the NoFile row.
        const TempFolder folder;
        const std::string file = folder.Path("records.jsonl");
        // The stream is a temporary that closes at the end of its statement, so the text is in the
        // file before the program starts.
        if (!row.file.empty())
            std::ofstream(file, std::ios::binary) << row.file;
        std::vector<std::string> args{"records", file};
        args.insert(args.end(), row.args.begin(), row.args.end());

        const CliRun run = RunCli(args);

        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_EQ(run.out, row.out);
        std::string err = row.err.empty() ? "" : "flashwright-cli" + row.err;
        // FILE stands for the temporary path, which is not known when the table is written; 4 is
        // the length of that word. Texts without it stay unchanged.
        if (const std::size_t at = err.find("FILE"); at != std::string::npos)
            err.replace(at, 4, file);
        EXPECT_EQ(run.err, err);
    }
}

// Without FILE, the record file of the current folder, where download and
// station write by default.
TEST(RecordsCli, ReadsTheCurrentFoldersRecordFileByDefault)
{
    const TempFolder folder;
    std::ofstream(folder.Path("flashwright-records.jsonl"), std::ios::binary) << Lines({kCompleted});

    // The second argument is the folder the program runs in, so the record file is found by its
    // fixed name and not through an argument.
    const CliRun run = RunCli({"records"}, folder.Folder().string());

    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The full table's header fits here too, as the completed record sets its widths; a single
    // record makes the total read "1 record".
    EXPECT_EQ(run.out, std::string(kTableHeader) + kCompletedRow + "1 record: 1 completed, 0 failed, 0 refused\n");
}

} // namespace
