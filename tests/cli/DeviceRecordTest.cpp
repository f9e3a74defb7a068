#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "cli/lib/DeviceRecord.h"
#include "cli/lib/DownloadRecorder.h"
#include "devsim/lib/SimDevice.h"
#include "pack/lib/PackageBuilder.h"
#include "platform/Sha256.h"
#include "records/RecordFile.h"
#include "support/DeviceFixture.h"

namespace {

using namespace std::chrono;

pack::PackageSpec RecordedSpec()
{
    pack::PackageSpec spec;
    spec.ui = pack::Image{pack::RandomBytes(700, 1), 11};
    spec.rd = pack::Image{pack::RandomBytes(600, 2), 12};
    spec.db = pack::Database{pack::RandomBytes(2 * 128, 3), 0x1234, 20200102};
    return spec;
}

DeviceVersions KztVersions(uint16_t ui, uint16_t rd)
{
    DeviceVersions versions;
    versions.connected = true;
    versions.port = "/dev/ttyUSB0";
    versions.modelCode = 3;
    versions.ui = VersionWord{ui, 3};
    versions.rd = VersionWord{rd, 3};
    versions.gps = VersionWord{7, 3};
    versions.dateText = "20190522";
    return versions;
}

PartReport Part(DownloadPhase phase, PartReport::State state, uint64_t bytes)
{
    return {phase, state, bytes, bytes ? "/dev/ttyUSB0" : ""};
}

SerialPortInfo FtdiPort()
{
    SerialPortInfo port;
    port.path = "/dev/ttyUSB0";
    port.byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    port.driver = "ftdi_sio";
    port.vid = "0403";
    port.pid = "6001";
    port.manufacturer = "FTDI";
    port.product = "FT232R USB UART";
    port.serial = "A50285BI";
    return port;
}

// The record's fields in their order, for a download that completed, one
// that failed in a phase, and a device that never answered; the package as
// DescribePackage finds it.
TEST(DeviceRecord, RecordHoldsTheFieldsInOrder)
{
    const pack::Built built = pack::BuildFirmwarePackage(RecordedSpec());
    ASSERT_TRUE(built) << built.error;
    TempFile file(built.bytes, "kzt5-update.bin");
    const Inspection inspection = InspectPackageFile(file.Path());
    const RecordedPackage package = DescribePackage(file.Path(), inspection.package);
    EXPECT_EQ(package.sha256, Sha256OfFile(file.Path()));
    EXPECT_EQ(package.sha256.size(), 64u);
    const nlohmann::ordered_json packageJson{{"file", "kzt5-update.bin"},
                                             {"size", built.bytes.size()},
                                             {"sha256", package.sha256},
                                             {"versions", InspectionJson(inspection)["versions"]}};
    const nlohmann::ordered_json nullUsb{
        {"vid_pid", nullptr}, {"serial", nullptr}, {"by_id", nullptr}, {"manufacturer", nullptr}, {"product", nullptr}};
    const nlohmann::ordered_json before{{"model", "KZT5"}, {"model_code", 3}, {"ui", 5},
                                        {"rd", 6},         {"gps", 7},        {"db_date", "2019-05-22"}};
    const nlohmann::ordered_json after{{"model", "KZT5"}, {"model_code", 3}, {"ui", 11},
                                       {"rd", 12},        {"gps", 7},        {"db_date", "2019-05-22"}};
    const auto started = sys_days{year{2027} / 1 / 2} + hours{13} + minutes{45} + milliseconds{123};

    DeviceRecordFacts completed;
    completed.id = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
    completed.station = "bench-1";
    completed.port = FtdiPort();
    completed.package = &package;
    completed.before = KztVersions(5, 6);
    completed.download.port = "/dev/ttyUSB0";
    completed.download.report.result = DownloadVerdict::Completed;
    completed.download.report.run = DownloadResult{};
    completed.download.report.run->parts = {Part(DownloadPhase::Ui, PartReport::State::Sent, 1111),
                                            Part(DownloadPhase::Rd, PartReport::State::Skipped, 0)};
    completed.download.report.versions = KztVersions(11, 12);
    completed.started = started;
    completed.ended = started + milliseconds{34333};

    DeviceRecordFacts failed = completed;
    failed.port = SerialPortInfo{};
    failed.download.report.result = DownloadVerdict::Failed;
    failed.download.report.run->outcome = RunOutcome::Failed;
    failed.download.report.run->parts[1] = Part(DownloadPhase::Rd, PartReport::State::Failed, 222);
    failed.download.report.reason = "RD, step block 3: refused 5 times";
    failed.download.report.versions = KztVersions(11, 6);
    failed.ended = started + milliseconds{1500};

    DeviceRecordFacts silent = failed;
    silent.download.report = DownloadReport{};
    silent.download.problem = "the device did not answer the version query (UIV)";
    silent.ended = started;

    struct Row {
        const char* name;
        const DeviceRecordFacts& facts;
        nlohmann::ordered_json usb, after, parts, result, reason;
        const char* ended;
        double seconds;
        const char* secondsText;
    };
    const Row rows[] = {
        {"completed",
         completed,
         {{"vid_pid", "0403:6001"},
          {"serial", "A50285BI"},
          {"by_id", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
          {"manufacturer", "FTDI"},
          {"product", "FT232R USB UART"}},
         after,
         {{{"name", "UI"}, {"state", "sent"}, {"bytes_sent", 1111}, {"port", "/dev/ttyUSB0"}},
          {{"name", "RD"}, {"state", "skipped"}, {"bytes_sent", 0}, {"port", nullptr}}},
         "completed",
         nullptr,
         "2027-01-02T13:45:34.456Z",
         34.333,
         "\"seconds\":34.333}"},
        {"failed",
         failed,
         nullUsb,
         nullptr,
         {{{"name", "UI"}, {"state", "sent"}, {"bytes_sent", 1111}, {"port", "/dev/ttyUSB0"}},
          {{"name", "RD"}, {"state", "failed"}, {"bytes_sent", 222}, {"port", "/dev/ttyUSB0"}}},
         "failed",
         "RD, step block 3: refused 5 times",
         "2027-01-02T13:45:01.623Z",
         1.5,
         "\"seconds\":1.5}"},
        {"silent", silent, nullUsb, nullptr, nlohmann::ordered_json::array(), "failed",
         "the device did not answer the version query (UIV)", "2027-01-02T13:45:00.123Z", 0.0, "\"seconds\":0.0}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const nlohmann::ordered_json record = DeviceRecordJson(row.facts);
        ExpectFields(record, {{"id", "1b4e28ba-2fa1-41d2-883f-0016d3cca427"},
                              {"station", "bench-1"},
                              {"tool_version", "1.01"},
                              {"port", "/dev/ttyUSB0"},
                              {"usb", row.usb},
                              {"package", packageJson},
                              {"before", before},
                              {"after", row.after},
                              {"parts", row.parts},
                              {"result", row.result},
                              {"reason", row.reason},
                              {"started", "2027-01-02T13:45:00.123Z"},
                              {"ended", row.ended},
                              {"seconds", row.seconds}});
        ExpectFields(record["usb"], row.usb);
        ExpectFields(record["package"], packageJson);
        EXPECT_NE(record.dump().find(row.secondsText), std::string::npos) << record.dump();
    }
}

// A package file rewritten after the recorder read it and before the run: the
// record names the bytes the run read and the device got, not those of the
// file as it was.
TEST(DeviceRecord, NamesTheBytesTheRunSent)
{
    devsim::SimDevice device(DeviceConfig(3, 5, 45, 123, 20190522));
    ASSERT_TRUE(device.Start());
    pack::PackageSpec spec = RecordedSpec();
    TempFile package(pack::BuildFirmwarePackage(spec).bytes);
    const TempFile records({}, "records.jsonl");
    DownloadRecorder recorder(records.Path(), package.Path());

    spec.ui = pack::Image{pack::RandomBytes(1500, 9), 13};
    const pack::Built rewritten = pack::BuildFirmwarePackage(spec);
    std::string error;
    ASSERT_TRUE(pack::WritePackageFile(package.Path(), rewritten.bytes, &error)) << error;
    DownloadOptions options;
    options.package = package.Path();
    options.ports = {device.PortPath()};
    DeviceDownload download{device.PortPath(), {}, {}, Download(options, recorder.Observer(device.PortPath(), {}))};
    ASSERT_EQ(download.report.result, DownloadVerdict::Completed);
    ASSERT_EQ(recorder.Append(device.PortPath(), download), "");

    const RecordFileReading reading = ReadRecordFile(records.Path());
    ASSERT_EQ(reading.records.size(), 1u);
    EXPECT_EQ(reading.records[0]["package"]["sha256"], Sha256OfFile(package.Path()));
    EXPECT_EQ(reading.records[0]["package"]["size"], rewritten.bytes.size());
}

} // namespace
