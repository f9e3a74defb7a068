// Every place that depends on the device's model reads the table of models:
// for each row, the inspection of a package built for its code, the version
// query of a device that answers with it, the values the download is asked
// with, and the start checks against the packages of every row. A model
// added to the table is checked here without a line more.
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>

#include "ScriptedLine.h"
#include "TestPackages.h"
#include "engine/DeviceView.h"
#include "engine/PackageView.h"
#include "package/DeviceModels.h"
#include "package/PackageFile.h"
#include "support/TempFiles.h"

void PrintTo(const DeviceModel& model, std::ostream* os)
{
    *os << model.name << " (code " << int(model.code) << (model.hasGps ? ", GPS)" : ", no GPS)");
}

namespace {

const std::string kAck = "\x06";

std::string VersionWord(uint32_t version, uint8_t code)
{
    return {static_cast<char>(version), static_cast<char>((version >> 8) | code << 2)};
}

// One query's exchange as the device answers it.
void Answer(std::deque<std::string>& answers, const std::string& reply)
{
    answers.insert(answers.end(), {"SYN", "DAT", reply, kAck, kAck});
}

// A package for the code: UI and RD, and a GPS image when asked for.
pack::PackageSpec PackageFor(uint8_t code, bool withGps)
{
    pack::PackageSpec spec;
    spec.model = code;
    spec.ui = MakeImage(700, 11, 1);
    spec.rd = MakeImage(600, 12, 2);
    if (withGps)
        spec.gps = MakeImage(1000, 13, 3);
    return spec;
}

PackageReport Inspect(const std::string& path)
{
    CPackageFile file;
    EXPECT_TRUE(file.Open(path));
    return InspectPackage(file, kParsePackageInspection);
}

// The run of the package on a device of the code that the search never finds:
// refused at its start, or failed in its first search.
DownloadResult RunOn(uint8_t deviceCode, const pack::PackageSpec& spec)
{
    ScopedTempCwd cwd;
    const std::string path = cwd.Path() + "/package.bin";
    std::string error;
    EXPECT_TRUE(pack::WritePackageFile(path, pack::BuildFirmwarePackage(spec).bytes, &error)) << error;
    DownloadRequest request;
    request.packagePath = path;
    MergeReport(request.package, Inspect(path));
    request.deviceModel = deviceCode;
    ScriptedLine line({});
    line.m_found = false;
    QuietSink sink;
    return RunDownload(line, line, request, sink);
}

bool RefusedForTheModel(const DownloadResult& result)
{
    return result.outcome == RunOutcome::Refused && result.cause == FailureCause::Model && result.step == "model";
}

class EveryModel : public testing::TestWithParam<DeviceModel> {};

TEST_P(EveryModel, TheInspectionNamesTheModelOfItsPackage)
{
    const DeviceModel& model = GetParam();
    ScopedTempCwd cwd;
    const std::string path = cwd.Path() + "/package.bin";
    std::string error;
    ASSERT_TRUE(pack::WritePackageFile(path, pack::BuildFirmwarePackage(PackageFor(model.code, true)).bytes, &error))
        << error;

    const PackageReport report = Inspect(path);
    PackageGroup group;
    group.Show(PackageViewSteps(report, InspectionEntry::FileNameBox));

    EXPECT_EQ(report.model, model.code);
    EXPECT_EQ(group.model, model.name);
}

TEST_P(EveryModel, TheVersionQueryReadsTheModelAndAsksForGpsOnlyWhereItIs)
{
    const DeviceModel& model = GetParam();
    std::deque<std::string> answers;
    Answer(answers, VersionWord(5, model.code));
    Answer(answers, VersionWord(6, model.code));
    Answer(answers, VersionWord(7, model.code));
    Answer(answers, "\x3a\x15\x34\x01"); // 20190522
    ScriptedLine line(answers);

    const DeviceVersions versions = QueryDeviceVersions(line, line);
    DeviceGroup group;
    ShowDeviceVersions(group, versions);

    EXPECT_EQ(versions.Model(), model.code);
    EXPECT_EQ(versions.gpsQueried, model.hasGps);
    EXPECT_EQ(line.m_log.find("VSF") != std::string::npos, model.hasGps);
    const DeviceGroup expected{"Connected!", model.name, "005.", "006.", model.hasGps ? "007" : "000",
                               model.hasGps ? ",2019/05/22" : ",000"};
    EXPECT_EQ(group, expected);
}

TEST_P(EveryModel, AMissingGpsVersionSendsTheUiImageOnlyWhereTheModelHasGps)
{
    const DeviceModel& model = GetParam();
    DeviceValues device{model.code, "5", "6", "0"};

    device.ForgetUiWhenIncomplete();

    EXPECT_EQ(device.ui, model.hasGps ? "0" : "5");
}

TEST_P(EveryModel, TheStartRefusesThePackagesOfEveryOtherModel)
{
    const DeviceModel& device = GetParam();
    for (const DeviceModel& package : kDeviceModels) {
        SCOPED_TRACE(std::string("a package for ") + package.name);

        const DownloadResult result = RunOn(device.code, PackageFor(package.code, false));

        EXPECT_EQ(RefusedForTheModel(result), package.code != device.code) << result.Reason();
    }
}

TEST_P(EveryModel, TheStartRefusesAGpsImageWhereTheModelHasNoGps)
{
    const DeviceModel& model = GetParam();

    const DownloadResult result = RunOn(model.code, PackageFor(model.code, true));

    EXPECT_EQ(RefusedForTheModel(result), !model.hasGps) << result.Reason();
}

INSTANTIATE_TEST_SUITE_P(DeviceModels, EveryModel, testing::ValuesIn(kDeviceModels),
                         [](const testing::TestParamInfo<DeviceModel>& info) { return std::string(info.param.name); });

} // namespace
