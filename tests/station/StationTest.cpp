// The station with simulated devices plugged into it and pulled.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "StationFixture.h"

namespace {

using Kind = StationEventKind;

// A device that never answers the host's handshake: its beacon is heard, the
// version query gets nothing.
const std::vector<std::string> kSilent{"--silent", "*:handshake:always"};

std::vector<std::string> PortsOf(const std::vector<nlohmann::ordered_json>& records)
{
    std::vector<std::string> ports;
    for (const auto& record : records)
        ports.push_back(record.value("port", ""));
    return ports;
}

// A device plugged in is flashed once, and again only once its port has gone
// and come back; a port whose device does not answer is neither flashed nor
// failed.
TEST(Station, FlashesEachDeviceOnceUntilItsPortHasGoneAndComeBack)
{
    const pack::PackageSpec spec = SmallPackage(1);
    const StationFolder folder(spec);
    const std::string first = folder.Link(0), silent = folder.Link(1), second = folder.Link(2);
    RecordingSink sink;
    RunningStation station(folder.Options({first, silent, second}), sink);
    ASSERT_EQ(station.Problem(), "");

    PluggedDevice a(first);
    ASSERT_TRUE(sink.WaitForCount(Kind::Done, first, 1));
    PluggedDevice quiet(silent, kSilent);
    PluggedDevice b(second);
    ASSERT_TRUE(sink.WaitForCount(Kind::Done, second, 1));
    // The first device stayed all the while.
    EXPECT_EQ(a.Pull(), WholePackage(spec));
    ASSERT_TRUE(sink.WaitForCount(Kind::Removed, first, 1));
    PluggedDevice again(first);
    ASSERT_TRUE(sink.WaitForCount(Kind::Done, first, 2));
    const std::optional<StationSummary> summary = station.Stop();

    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->done, 3u);
    EXPECT_EQ(summary->failed, 0u);
    EXPECT_EQ(sink.Count(Kind::Seen, first), 2u);
    EXPECT_EQ(sink.Count(Kind::Seen, second), 1u);
    EXPECT_EQ(b.Pull(), WholePackage(spec));
    EXPECT_EQ(again.Pull(), WholePackage(spec));
    for (Kind kind : {Kind::Seen, Kind::Started, Kind::Progress, Kind::Done, Kind::Failed})
        EXPECT_EQ(sink.Count(kind, silent), 0u) << static_cast<int>(kind);
    const std::vector<nlohmann::ordered_json> records = folder.Records();
    EXPECT_EQ(PortsOf(records), (std::vector<std::string>{first, second, first}));
    for (const auto& record : records) {
        EXPECT_EQ(record["result"], "completed") << record.dump();
        EXPECT_EQ(record["station"], "test-station");
        EXPECT_EQ(record["after"]["ui"], 11) << record.dump();
    }
    EXPECT_NE(records.front()["id"], records.back()["id"]);
}

// A device that goes during its download, its cable pulled (its port goes) or
// the device dead (its port's link left behind), is recorded as failed for
// the port lost.
TEST(Station, ADeviceGoneMidRunIsRecordedFailedWithPortLost)
{
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        const StationFolder folder;
        const std::string port = folder.Link(0);
        RecordingSink sink;
        RunningStation station(folder.Options({port}), sink);
        ASSERT_EQ(station.Problem(), "");
        PluggedDevice device(port);
        sink.AtProgress(port, 3, [&] { device.Signal(signal); });

        ASSERT_TRUE(sink.WaitForCount(Kind::Failed, port, 1));
        ASSERT_TRUE(sink.WaitForCount(Kind::Removed, port, 1));
        const std::optional<StationSummary> summary = station.Stop();

        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->done, 0u);
        EXPECT_EQ(summary->failed, 1u);
        const std::vector<nlohmann::ordered_json> records = folder.Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["result"], "failed");
        EXPECT_NE(records[0].value("reason", "").find("port lost"), std::string::npos) << records[0].dump();
        EXPECT_EQ(sink.Count(Kind::Done, port), 0u);
    }
}

// What the station cannot use ends it before any device is asked, and a Run
// after such a Start takes no device.
TEST(Station, StartSaysWhyItCannotStartAndFlashesNothing)
{
    pack::PackageSpec refused = SmallPackage(1);
    refused.rd->tag = "XYZ";
    struct Row {
        const char* name;
        pack::PackageSpec spec;
        std::function<void(StationOptions&)> change;
        const char* said; // in the sentence
    };
    const Row rows[] = {
        {"RefusedPackage", refused, [](StationOptions&) {}, "is refused: It is not correct file."},
        {"MissingPackage", SmallPackage(1), [](StationOptions& o) { o.package += ".gone"; }, "no such file"},
        {"RecordFileInAFile", SmallPackage(1), [](StationOptions& o) { o.recordFile = o.package + "/records.jsonl"; },
         "records.jsonl"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const StationFolder folder(row.spec);
        const std::string port = folder.Link(0);
        PluggedDevice device(port);
        ASSERT_TRUE(device.WaitUntilPlugged());
        StationOptions options = folder.Options({port});
        row.change(options);
        RecordingSink sink;
        Station station(options, sink);

        const std::string problem = station.Start();
        // A face that runs it all the same: nothing is taken.
        const StationSummary summary = station.Run();

        EXPECT_NE(problem.find(row.said), std::string::npos) << problem;
        EXPECT_EQ(summary.done + summary.failed, 0u);
        EXPECT_TRUE(sink.Events().empty());
        EXPECT_EQ(device.Pull().ui, "");
        EXPECT_TRUE(folder.Records().empty());
    }
}

// After StopTaking the download under way ends, and a device plugged in then
// is left alone.
TEST(Station, StopTakingLetsTheDownloadUnderWayEndAndTakesNoNewDevice)
{
    const pack::PackageSpec spec = SmallPackage(1);
    const StationFolder folder(spec);
    const std::string first = folder.Link(0), second = folder.Link(1);
    RecordingSink sink;
    RunningStation station(folder.Options({first, second}), sink);
    ASSERT_EQ(station.Problem(), "");
    // A slow device: its download lasts seconds.
    PluggedDevice slow(first, {"--late", "25"});
    ASSERT_TRUE(sink.WaitForCount(Kind::Progress, first, 1));

    station.Itself().StopTaking();
    PluggedDevice late(second);
    const std::optional<StationSummary> summary = station.End();

    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->done, 1u);
    EXPECT_EQ(summary->failed, 0u);
    EXPECT_EQ(slow.Pull(), WholePackage(spec));
    EXPECT_EQ(sink.Count(Kind::Stopping, ""), 1u);
    EXPECT_EQ(sink.Count(Kind::Seen, second), 0u);
    EXPECT_EQ(late.Pull().ui, "");
    EXPECT_EQ(PortsOf(folder.Records()), std::vector<std::string>{first});
}

} // namespace
