// A download sends exactly the package as it was when the run read it, to
// the device it was started for: a file replaced or rewritten meanwhile, a
// device that comes back on another port, and an erase that never ends.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "DownloadHarness.h"
#include "package/DeviceModels.h"
#include "package/PackageFile.h"
#include "protocol/Download.h"

using devsim::Config;
using devsim::Fault;
using devsim::FaultKind;
using devsim::Step;

namespace {

// Rewrites the file in place, as cp does: the same file, cut and filled anew.
void RewriteInPlace(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::string error;
    EXPECT_TRUE(pack::WritePackageFile(path, bytes, &error)) << error;
}

pack::PackageSpec ForModel(uint32_t model)
{
    pack::PackageSpec spec = SmallFullPackage();
    spec.model = model;
    if (LacksGps(static_cast<uint8_t>(model)))
        spec.gps.reset();
    return spec;
}

Config OlderDevice(uint8_t model = 3)
{
    Config config = DeviceUpdatingTo(SmallFullPackage(), DeviceConfig(model, 1, 2, 3, 20190522));
    config.soundVersion = 4;
    return config;
}

TEST(DownloadIntegrity, PackageReplacedSinceItsInspectionIsShownAndNotSent)
{
    DownloadHarness h(OlderDevice());
    ASSERT_TRUE(h.started);
    h.Choose(pack::BuildFirmwarePackage(ForModel(3)).bytes);
    ASSERT_EQ(h.wnd.Text(IDC_PKG_MODEL), "KZT5");
    RewriteInPlace(h.dlg.FilePath(), pack::BuildFirmwarePackage(ForModel(1)).bytes);

    const DownloadOutcome outcome = h.Download();
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kNotCorrectFileText});
    EXPECT_TRUE(h.PhaseCommands().empty());
    EXPECT_EQ(h.wnd.Text(IDC_PKG_MODEL), "KZT3") << "the window shows the package as the run read it";
    EXPECT_EQ(h.wnd.Text(IDC_PKG_GPS_VER), "000");
    EXPECT_EQ(h.dlg.Package().fields.model, 1);
    EXPECT_TRUE(h.wnd.IsEnabled(IDC_START_DOWNLOAD));

    // Pressed again, the run goes by the package now shown.
    EXPECT_EQ(h.Download().messages, std::vector<std::string>{"Not correct model! Download failed."});
    EXPECT_TRUE(h.PhaseCommands().empty());
}

// Image bytes rewritten in place, every size, version and trailer as before:
// the window's texts cannot show the change, and the run sends none of it.
TEST(DownloadIntegrity, ImageBytesRewrittenSinceTheInspectionAreShownAndNotSent)
{
    DownloadHarness h(OlderDevice());
    ASSERT_TRUE(h.started);
    const pack::PackageSpec spec = SmallFullPackage();
    h.Choose(pack::BuildFirmwarePackage(spec).bytes);
    pack::PackageSpec rewritten = spec;
    rewritten.rd->bytes[100] ^= 0xFF;
    RewriteInPlace(h.dlg.FilePath(), pack::BuildFirmwarePackage(rewritten).bytes);

    EXPECT_EQ(h.Download().messages, std::vector<std::string>{kNotCorrectFileText});
    EXPECT_TRUE(h.PhaseCommands().empty());
    EXPECT_EQ(h.wnd.Text(IDC_PKG_RD_VER), "012.");

    // Pressed again, the run sends the bytes it has now shown.
    EXPECT_EQ(h.Download().messages, std::vector<std::string>{kCompletedText});
    ExpectDeviceHolds(h.device.GetReceived(), rewritten);
}

struct RewriteCase {
    const char* name;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>& original)> rewritten;
};

const RewriteCase kRewrites[] = {
    {"OverwrittenWithAnotherPackage",
     [](const std::vector<uint8_t>&) {
         pack::PackageSpec other = SmallFullPackage();
         other.rd = MakeImage(600, 12, 99);
         other.gps = MakeImage(1000, 13, 98);
         return pack::BuildFirmwarePackage(other).bytes;
     }},
    {"CutShort",
     [](const std::vector<uint8_t>& original) {
         return std::vector<uint8_t>(original.begin(), original.begin() + 1500);
     }},
};

void PrintTo(const RewriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileRewrittenDuringTheRun : public testing::TestWithParam<RewriteCase> {};

// The run reads the file once; whatever happens to it afterwards, the device
// gets the bytes of that reading and nothing else.
TEST_P(FileRewrittenDuringTheRun, ArrivesAsItWasRead)
{
    const pack::PackageSpec spec = SmallFullPackage();
    const std::vector<uint8_t> original = pack::BuildFirmwarePackage(spec).bytes;
    DownloadHarness h(OlderDevice());
    ASSERT_TRUE(h.started);
    h.Choose(original);

    // Once the UI phase has begun, the run has read the file.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop && CommandsAmong(h.device.GetReceived(), {"DUI"}).empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!stop)
            RewriteInPlace(h.dlg.FilePath(), GetParam().rewritten(original));
    });
    const DownloadOutcome outcome = h.Download();
    stop = true;
    writer.join();

    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kCompletedText});
    EXPECT_EQ(h.PhaseCommands(), kPhaseCommands);
    ExpectDeviceHolds(h.device.GetReceived(), spec);
}

INSTANTIATE_TEST_SUITE_P(Download, FileRewrittenDuringTheRun, testing::ValuesIn(kRewrites),
                         [](const auto& info) { return std::string(info.param.name); });

// Plugs the other device in once the port at path has gone, as a second
// device (or the first one, on a new port) would appear.
class PlugWhenGone {
public:
    PlugWhenGone(const std::string& path, devsim::SimDevice& other)
        : m_thread([this, path, &other] {
              while (!m_stop && std::filesystem::exists(path))
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              if (!m_stop)
                  other.Plug();
          })
    {
    }
    ~PlugWhenGone()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The device is unplugged right after its UI phase, and a device appears on
// another port: a later phase sends to it only when it reads as the device
// the run is for (the model, and every version as read at the start, or, for
// a part already sent, as the package's).
struct MoveCase {
    const char* name;
    Config other;
    std::string message;
    std::vector<std::string> phasesOnTheOther;
    FailureCause cause = FailureCause::None;
    const char* step = "";
};

Config WithVersions(uint16_t ui, uint16_t rd, uint16_t gps)
{
    Config config = OlderDevice();
    config.uiVersion = ui;
    config.rdVersion = rd;
    config.gpsVersion = gps;
    return config;
}

const std::vector<std::string> kTheRest{"RMU", "FSW", "UMV", "DBW"};
const MoveCase kMoves[] = {
    {"SameVersionsGetTheRest", OlderDevice(), kCompletedText, kTheRest},
    {"UiAsThePackageGetsTheRest", WithVersions(11, 2, 3), kCompletedText, kTheRest},
    {"OtherModelGetsNothing", OlderDevice(1), kFailedText, {}, FailureCause::Model, "model check"},
    {"OtherUiGetsNothing", WithVersions(9, 2, 3), kFailedText, {}, FailureCause::AnotherDevice, "device check"},
    {"OtherRdGetsNothing", WithVersions(1, 9, 3), kFailedText, {}, FailureCause::AnotherDevice, "device check"},
    {"RdAsThePackageGetsNothing", WithVersions(1, 12, 3), kFailedText, {}, FailureCause::AnotherDevice, "device check"},
    {"OtherGpsGetsNothing", WithVersions(1, 2, 9), kFailedText, {}, FailureCause::AnotherDevice, "device check"},
};

void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceOnAnotherPort : public testing::TestWithParam<MoveCase> {};

TEST_P(DeviceOnAnotherPort, MustBeTheSameDevice)
{
    const MoveCase& c = GetParam();
    const pack::PackageSpec spec = SmallFullPackage();
    DownloadHarness h(OlderDevice(), {Fault{"DUI", Step::End, FaultKind::VanishAfterReply}});
    devsim::SimDevice other(c.other);
    ASSERT_TRUE(h.started);
    ASSERT_TRUE(other.Start());
    other.Unplug();
    SearchOnly(h.dlg.Search(), {h.device.PortPath(), other.PortPath()});
    h.Choose(pack::BuildFirmwarePackage(spec).bytes);

    PlugWhenGone plug(h.device.PortPath(), other);
    const DownloadOutcome outcome = h.Download();
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(h.PhaseCommands(), std::vector<std::string>{"DUI"});
    EXPECT_EQ(CommandsAmong(other.GetReceived(), kPhaseCommands), c.phasesOnTheOther);

    const DownloadResult& result = h.dlg.LastDownload();
    EXPECT_EQ(result.parts[0].port, h.device.PortPath());
    EXPECT_EQ(result.parts[1].port, other.PortPath());
    if (result.Completed()) {
        EXPECT_EQ(h.device.GetReceived().ui, pack::PaddedImage(*spec.ui));
        pack::PackageSpec rest = spec;
        rest.ui.reset();
        devsim::Received onOther = other.GetReceived();
        ExpectDeviceHolds(onOther, rest);
        for (int part = 2; part < 5; ++part)
            EXPECT_EQ(result.parts[part].port, other.PortPath()) << part;
    } else {
        EXPECT_EQ(result.cause, c.cause);
        EXPECT_EQ(result.PhaseName(), "RD");
        EXPECT_EQ(result.step, c.step);
        EXPECT_TRUE(other.GetReceived().rd.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Download, DeviceOnAnotherPort, testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

// The cable is pulled after the UI phase: the next phase waits for a port to
// appear, within the run's limit, and finds the device again when it comes
// back; one that stays away is a port lost, not a device that does not answer.
struct ReturnCase {
    const char* name;
    uint32_t replugAfterMs; // 0: it stays away
    std::chrono::milliseconds limit;
    bool completes;
};

const ReturnCase kReturns[] = {
    {"ComesBackAtItsPath", 300, std::chrono::seconds(10), true},
    {"StaysAway", 0, std::chrono::milliseconds(300), false},
};

void PrintTo(const ReturnCase& c, std::ostream* os)
{
    *os << c.name;
}

// Counts the waits for the device.
class WaitCountingSink : public QuietSink {
public:
    void WaitingForDevice(std::chrono::milliseconds limit) override { limits.push_back(limit); }
    std::vector<std::chrono::milliseconds> limits;
};

class PortGoneBetweenPhases : public testing::TestWithParam<ReturnCase> {};

TEST_P(PortGoneBetweenPhases, IsWaitedForThenLost)
{
    const ReturnCase& c = GetParam();
    Config config = OlderDevice();
    config.replugAfterMs = c.replugAfterMs;
    DownloadHarness h(config, {Fault{"DUI", Step::End, FaultKind::VanishAfterReply}});
    ASSERT_TRUE(h.started);
    const pack::PackageSpec spec = SmallFullPackage();
    h.Choose(pack::BuildFirmwarePackage(spec).bytes);

    DownloadRequest request;
    request.packagePath = h.dlg.FilePath();
    request.package = h.dlg.Package().fields;
    request.deviceModel = 3;
    request.deviceUi = "1", request.deviceRd = "2", request.deviceGps = "3";
    request.devicePort = h.device.PortPath();
    request.deviceReturnLimit = c.limit;
    WaitCountingSink sink;
    const DownloadResult result = RunDownload(h.dlg.Port(), h.dlg.Search(), request, sink);

    EXPECT_EQ(sink.limits, std::vector<std::chrono::milliseconds>{c.limit});
    EXPECT_EQ(result.Completed(), c.completes) << result.Reason();
    if (c.completes) {
        ExpectDeviceHolds(h.device.GetReceived(), spec);
        EXPECT_EQ(result.parts[1].port, h.device.PortPath());
    } else {
        EXPECT_EQ(result.Reason(), "RD, step search: port lost");
        EXPECT_EQ(h.PhaseCommands(), std::vector<std::string>{"DUI"});
    }
}

INSTANTIATE_TEST_SUITE_P(Download, PortGoneBetweenPhases, testing::ValuesIn(kReturns),
                         [](const auto& info) { return std::string(info.param.name); });

// A device that keeps saying it is busy, each byte well within the byte's
// limit, is given up on once the erase has lasted the run's limit.
TEST(DownloadIntegrity, EraseThatNeverEndsFailsAtTheLimit)
{
    Config config = OlderDevice();
    config.eraseBusyBytes = 1000000;
    config.eraseByteGapMs = 50;
    DownloadHarness h(config);
    ASSERT_TRUE(h.started);
    pack::PackageSpec dbOnly;
    dbOnly.db = MakeDatabase(4, 20200102, 5);
    h.Choose(pack::BuildDatabaseOnly(*dbOnly.db).bytes);

    DownloadRequest request;
    request.packagePath = h.dlg.FilePath();
    request.package = h.dlg.Package().fields;
    request.eraseWaitLimit = std::chrono::milliseconds(1500);
    QuietSink sink;
    const auto start = std::chrono::steady_clock::now();
    const DownloadResult result = RunDownload(h.dlg.Port(), h.dlg.Search(), request, sink);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE(result.Completed());
    EXPECT_EQ(result.PhaseName(), "database");
    EXPECT_EQ(result.step, "erase");
    EXPECT_EQ(result.cause, FailureCause::TimedOut);
    EXPECT_LT(elapsed, std::chrono::seconds(30)) << "the wait ended near its limit, not with the device";
    EXPECT_TRUE(h.device.GetReceived().database.empty());
}

} // namespace
