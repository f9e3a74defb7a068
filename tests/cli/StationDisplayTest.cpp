#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "cli/lib/StationDisplay.h"

namespace {

using namespace std::chrono_literals;

// 2027-01-02T13:45:00.123Z
const std::chrono::system_clock::time_point kAt =
    std::chrono::sys_days{std::chrono::year{2027} / 1 / 2} + 13h + 45min + 123ms;
const char kAtText[] = "2027-01-02T13:45:00.123Z";

const char kPort[] = "/dev/ttyUSB0";

RecordedPackage Package()
{
    RecordedPackage package;
    package.file = "pkg.bin";
    package.size = 123456;
    package.sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    PackageFields& fields = package.inspected.fields;
    fields = {true, 3, "7", "45", "123", "", "20200102"};
    return package;
}

DeviceVersions Device()
{
    DeviceVersions device;
    device.connected = true;
    device.port = kPort;
    device.modelCode = 3;
    device.ui = VersionWord{6, 3};
    device.rd = VersionWord{44, 3};
    device.gps = VersionWord{122, 3};
    device.gpsQueried = true;
    device.dateText = "20190522";
    return device;
}

const nlohmann::ordered_json kDeviceJson{{"model", "KZT5"}, {"model_code", 3}, {"ui", 6},
                                         {"rd", 44},        {"gps", 122},      {"db_date", "2019-05-22"}};

StationEvent Event(StationEventKind kind, const std::string& port = kPort)
{
    StationEvent event;
    event.kind = kind;
    event.at = kAt;
    event.port = port;
    return event;
}

// 400000 bytes: UI and RD of 200000 each.
DownloadState State(std::optional<DownloadPhase> phase, uint32_t itemsTaken, uint32_t itemsAll, uint64_t bytes)
{
    DownloadState state;
    state.sizes = {200000, 200000, 0, 0, 0};
    state.bar.phase = phase;
    state.bar.itemsTaken = itemsTaken;
    state.bar.itemsAll = itemsAll;
    state.bytesWritten = bytes;
    return state;
}

nlohmann::ordered_json Record(const char* result, const char* reason)
{
    return {{"id", "8d9f6a7e-2c1b-4f0e-9a3d-5b6c7d8e9f01"},
            {"result", result},
            {"reason", reason ? nlohmann::ordered_json(reason) : nlohmann::ordered_json()},
            {"seconds", 34.333}};
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(StationJsonLines, EachEventIsOneLineOfItsShape)
{
    const RecordedPackage package = Package();
    const nlohmann::ordered_json done = Record("completed", nullptr);
    const nlohmann::ordered_json failed = Record("failed", "RD, step block 3: refused 5 times");
    const DownloadState uiStarted = State(DownloadPhase::Ui, 0, 4, 0), uiHalf = State(DownloadPhase::Ui, 2, 4, 9000),
                        rdStarted = State(DownloadPhase::Rd, 0, 4, 20000);

    StationEvent ready = Event(StationEventKind::Ready, "");
    ready.package = &package;
    StationEvent seen = Event(StationEventKind::Seen), started = Event(StationEventKind::Started);
    seen.versions = started.versions = Device();
    StationEvent progress[3];
    const DownloadState* states[] = {&uiStarted, &uiHalf, &rdStarted};
    for (int i = 0; i < 3; ++i) {
        progress[i] = Event(StationEventKind::Progress);
        progress[i].state = states[i];
    }
    StationEvent doneEvent = Event(StationEventKind::Done), failedEvent = Event(StationEventKind::Failed);
    doneEvent.record = &done;
    failedEvent.record = &failed;
    StationEvent unrecorded = Event(StationEventKind::Failed);
    unrecorded.record = &done;
    unrecorded.text = "cannot write records.jsonl: No space left on device";
    StationEvent stopping = Event(StationEventKind::Stopping, "");
    stopping.text = "no new devices are taken; the downloads under way go on";
    StationEvent store = Event(StationEventKind::RecordStore, "");
    store.text = "the database cannot be reached: connection refused";
    store.storeFailed = true;
    store.waiting = 2;

    const auto line = [&](const char* name, const nlohmann::ordered_json& fields) {
        nlohmann::ordered_json json{{"event", name}, {"at", kAtText}};
        for (const auto& [key, value] : fields.items())
            json[key] = value;
        return json;
    };
    struct Row {
        const StationEvent* event;   // null: the end
        nlohmann::ordered_json line; // null: no line
    };
    const Row rows[] = {
        {&ready, line("ready", {{"package",
                                 {{"file", "pkg.bin"},
                                  {"size", 123456},
                                  {"sha256", package.sha256},
                                  {"versions",
                                   {{"model", "KZT5"},
                                    {"model_code", 3},
                                    {"ui", 7},
                                    {"rd", 45},
                                    {"gps", 123},
                                    {"sound", nullptr},
                                    {"db_date", "2020-01-02"}}}}},
                                {"ports", {kPort, "/dev/serial/by-id/usb-FTDI-if00"}},
                                {"record_file", "records.jsonl"},
                                {"database", "postgresql://db.example:5432/records"}})},
        {&seen, line("seen", {{"port", kPort}, {"device", kDeviceJson}})},
        {&started, line("started", {{"port", kPort}, {"device", kDeviceJson}})},
        // A phase as it starts, not each change within it.
        {&progress[0], line("phase", {{"port", kPort}, {"phase", "UI"}})},
        {&progress[1], nullptr},
        {&progress[2], line("phase", {{"port", kPort}, {"phase", "RD"}})},
        {&doneEvent, line("done", {{"port", kPort}, {"record", done}})},
        {&failedEvent,
         line("failed", {{"port", kPort}, {"reason", "RD, step block 3: refused 5 times"}, {"record", failed}})},
        // A completed download whose record could not be written.
        {&unrecorded,
         line("failed",
              {{"port", kPort}, {"reason", "cannot write records.jsonl: No space left on device"}, {"record", done}})},
        {&stopping, line("stopping", {{"text", "no new devices are taken; the downloads under way go on"}})},
        {&store,
         line("database",
              {{"failed", true}, {"text", "the database cannot be reached: connection refused"}, {"waiting", 2}})},
        {nullptr, line("end", {{"done", 3}, {"failed", 2}})},
    };

    std::ostringstream out, err;
    StationJsonLines face(
        out, err, {{kPort, "/dev/serial/by-id/usb-FTDI-if00"}, "records.jsonl", "postgresql://db.example:5432/records"},
        [] { return kAt; });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line.dump());
        const std::size_t before = out.str().size();
        if (row.event)
            face.Tell(*row.event);
        else
            face.End({3, 2});
        const std::vector<std::string> lines = Lines(out.str().substr(before));
        if (row.line.is_null()) {
            EXPECT_TRUE(lines.empty()) << out.str().substr(before);
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << out.str().substr(before);
        ExpectFields(nlohmann::ordered_json::parse(lines[0]), row.line);
    }
    // The database's failure is also said on stderr.
    EXPECT_EQ(err.str(), "flashwright-cli: the database cannot be reached: connection refused\n");
}

// The system's ports and no database are null.
TEST(StationJsonLines, ReadyWithTheSystemsPortsAndNoDatabase)
{
    const RecordedPackage package = Package();
    StationEvent ready = Event(StationEventKind::Ready, "");
    ready.package = &package;
    std::ostringstream out, err;
    StationJsonLines face(out, err, {{}, "flashwright-records.jsonl", ""});
    face.Tell(ready);
    const auto json = nlohmann::ordered_json::parse(out.str());
    EXPECT_TRUE(json["ports"].is_null()) << out.str();
    EXPECT_TRUE(json["database"].is_null()) << out.str();
    EXPECT_EQ(json["record_file"], "flashwright-records.jsonl");
}

// What a terminal shows of the bytes written to it: the cursor moves up,
// carriage returns, line ends and erasures of ConsoleProgress and the
// station's lines.
std::vector<std::string> Screen(const std::string& bytes)
{
    std::vector<std::string> rows(1);
    std::size_t row = 0, column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\033') {
            std::size_t end = bytes.find_first_of("AKJ", i);
            const std::string count = bytes.substr(i + 2, end - i - 2);
            if (bytes[end] == 'A')
                row -= std::min(row, std::size_t(count.empty() ? 1 : std::stoul(count)));
            else
                rows[row].resize(std::min(rows[row].size(), column));
            if (bytes[end] == 'J')
                rows.resize(row + 1);
            i = end;
        } else if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            column = 0;
            if (++row == rows.size())
                rows.emplace_back();
        } else {
            if (rows[row].size() <= column)
                rows[row].resize(column + 1, ' ');
            rows[row][column++] = c;
        }
    }
    if (rows.back().empty())
        rows.pop_back();
    return rows;
}

class StationTerminalTest : public testing::Test {
protected:
    StationTerminalTest() : m_package(Package()) {}

    void Tell(StationEventKind kind, const std::string& port = kPort, const std::string& text = {})
    {
        StationEvent event = Event(kind, port);
        event.package = &m_package;
        event.versions = Device();
        event.text = text;
        m_face.Tell(event);
    }
    void Progress(const DownloadState& state, std::chrono::milliseconds at)
    {
        m_now = StationTerminal::Clock::time_point(at);
        StationEvent event = Event(StationEventKind::Progress);
        event.state = &state;
        m_face.Tell(event);
    }
    void Ended(StationEventKind kind, const nlohmann::ordered_json& record)
    {
        StationEvent event = Event(kind);
        event.record = &record;
        m_face.Tell(event);
    }
    std::vector<std::string> Shown() const { return Screen(m_out.str()); }

    const RecordedPackage m_package;
    std::ostringstream m_out;
    StationTerminal::Area m_area{120, 24};
    StationTerminal::Clock::time_point m_now{};
    StationTerminal m_face{m_out, [this] { return m_area; }, {{kPort}, "records.jsonl", ""}, [this] { return m_now; }};
};

const char kHeader[] = "pkg.bin  0123456789ab  KZT5 007.045.123  db 2020/01/02";
const char kDeviceShown[] = "ttyUSB0  KZT5 006.044.122 -> 007.045.123";

TEST_F(StationTerminalTest, APortsLineFollowsItsDevice)
{
    Tell(StationEventKind::Ready, "");
    EXPECT_EQ(Shown(),
              (std::vector<std::string>{kHeader, "done 0  failed 0  under way 0", "ttyUSB0  waiting for a device"}));
    Tell(StationEventKind::Started);
    EXPECT_EQ(Shown().back(), std::string(kDeviceShown) + "  starting");
    EXPECT_EQ(Shown()[1], "done 0  failed 0  under way 1");

    // 11200 bytes a second; 37.5% of 400000 bytes left.
    Progress(State(DownloadPhase::Ui, 0, 4, 0), 0ms);
    Progress(State(DownloadPhase::Rd, 0, 4, 11200), 1000ms);
    Progress(State(DownloadPhase::Rd, 1, 4, 28000), 2500ms);
    EXPECT_EQ(Shown().back(), std::string(kDeviceShown) + "  62% RD 11.2 kB/s 0:13 left");
    // Not redrawn again within a tenth of a second.
    Progress(State(DownloadPhase::Rd, 2, 4, 30000), 2550ms);
    EXPECT_EQ(Shown().back(), std::string(kDeviceShown) + "  62% RD 11.2 kB/s 0:13 left");
    Progress(State(DownloadPhase::Rd, 2, 4, 30000), 2650ms);
    EXPECT_EQ(Shown().back().substr(0, std::string(kDeviceShown).size() + 6), std::string(kDeviceShown) + "  75% ");

    // The port has gone: the run waits for it to come back.
    DownloadState waiting = State(DownloadPhase::Rd, 2, 4, 30000);
    waiting.bar.deviceWaits = 1;
    waiting.bar.deviceWaitLimit = std::chrono::seconds(10);
    Progress(waiting, 2660ms);
    EXPECT_EQ(Shown().back(), std::string(kDeviceShown) + "  75% RD waiting up to 10 s for the device to come back");

    Ended(StationEventKind::Done, Record("completed", nullptr));
    EXPECT_EQ(Shown(), (std::vector<std::string>{kHeader, "done 1  failed 0  under way 0",
                                                 std::string(kDeviceShown) + "  done in 0:34  remove the device"}));
    Tell(StationEventKind::Removed);
    EXPECT_EQ(Shown().back(), "ttyUSB0  waiting for a device");

    Tell(StationEventKind::Started);
    Ended(StationEventKind::Failed, Record("failed", "RD, step block 3: refused 5 times"));
    EXPECT_EQ(Shown(), (std::vector<std::string>{kHeader, "done 1  failed 1  under way 0",
                                                 std::string(kDeviceShown) +
                                                     "  FAILED RD, step block 3: refused 5 times  remove the device"}));
}

// A port found among the system's has a line while it has a device.
TEST_F(StationTerminalTest, TheLineOfAPortNotWatchedGoesWithItsDevice)
{
    Tell(StationEventKind::Ready, "");
    const std::string byId = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    Tell(StationEventKind::Started, "/dev/serial/by-id/" + byId);
    EXPECT_EQ(Shown().size(), 4u);
    EXPECT_EQ(Shown()[3], byId + "  KZT5 006.044.122 -> 007.045.123  starting");
    // The names are as wide as the widest.
    EXPECT_EQ(Shown()[2], "ttyUSB0" + std::string(byId.size() - 7, ' ') + "  waiting for a device");
    Tell(StationEventKind::Removed, "/dev/serial/by-id/" + byId);
    EXPECT_EQ(Shown(),
              (std::vector<std::string>{kHeader, "done 0  failed 0  under way 1", "ttyUSB0  waiting for a device"}));
}

TEST_F(StationTerminalTest, LinesAreCutAtTheWidth)
{
    m_area.width = 30;
    Tell(StationEventKind::Ready, "");
    Tell(StationEventKind::Started);
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], std::string(kHeader).substr(0, 30));
    EXPECT_EQ(shown[2], std::string(kDeviceShown).substr(0, 30));
}

// A block taller than the terminal could not be redrawn: the ports that do
// not fit are counted.
TEST_F(StationTerminalTest, PortsBeyondTheHeightAreCounted)
{
    m_area.lines = 5;
    Tell(StationEventKind::Ready, "");
    for (const char* port : {"/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3"})
        Tell(StationEventKind::Started, port);
    EXPECT_EQ(Shown(),
              (std::vector<std::string>{kHeader, "done 0  failed 0  under way 3", "ttyUSB0  waiting for a device",
                                        "ttyUSB1  KZT5 006.044.122 -> 007.045.123  starting", "and 2 more ports"}));
}

// The news are lines of their own, above the block, which stays whole below.
TEST_F(StationTerminalTest, NewsGoAboveTheBlock)
{
    Tell(StationEventKind::Ready, "");
    Tell(StationEventKind::Started);
    Tell(StationEventKind::Stopping, "", "no new devices are taken; the downloads under way go on");
    EXPECT_EQ(Shown(), (std::vector<std::string>{
                           "stopping: no new devices are taken; the downloads under way go on; Ctrl-C again to "
                           "interrupt them",
                           kHeader, "done 0  failed 0  under way 1", std::string(kDeviceShown) + "  starting"}));
}

TEST(StationFaces, APortIsShownByItsFileName)
{
    EXPECT_EQ(PortShownName("/dev/ttyUSB0"), "ttyUSB0");
    EXPECT_EQ(PortShownName("COM3"), "COM3");
    EXPECT_EQ(PortShownName("\\\\.\\COM10"), "COM10");
}

} // namespace
