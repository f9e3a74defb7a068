// The download's checks of package and device: the exits that end the thread
// at once, and package files whose fields do not fit what the file holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "DownloadHarness.h"
#include "support/DialogStates.h"

using devsim::Config;

namespace {

void PutLe32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void Put(std::vector<uint8_t>& bytes, std::size_t at, const std::string& text)
{
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

Config Model(uint8_t model)
{
    Config config;
    config.model = model;
    return config;
}

// The inspection refuses the odd files below, and so does the download,
// which inspects what it read of the file again, however the fields were set.
void ChooseAs(DownloadHarness& h, const std::vector<uint8_t>& bytes, uint8_t firmwarePackage)
{
    h.Choose(bytes);
    DialogStates::SetFirmwarePackage(h.dlg, firmwarePackage != 0);
}

// Inspected by the Open command, whose rules differ from the file-name box's.
void OpenAs(DownloadHarness& h, const std::vector<uint8_t>& bytes)
{
    h.Choose(bytes);
    h.wnd.fileToChoose = h.dlg.FilePath();
    h.dlg.OnBnClickedOpen();
    h.wnd.messages.clear();
}

// The demo-sized full package with its last bytes cut off.
void CutShort(DownloadHarness& h, std::size_t cut)
{
    std::vector<uint8_t> bytes = pack::BuildFirmwarePackage(SmallFullPackage()).bytes;
    bytes.resize(bytes.size() - cut);
    h.Choose(bytes);
}

pack::PackageSpec WithoutGps(uint32_t model)
{
    pack::PackageSpec spec = SmallFullPackage();
    spec.model = model;
    spec.gps.reset();
    return spec;
}

void ChooseKzt3Package(DownloadHarness& h)
{
    h.Choose(pack::BuildFirmwarePackage(WithoutGps(1)).bytes);
}

// A full package with the "MXFW" of one block's trailer broken.
std::function<void(DownloadHarness&)> MarkerBroken(uint32_t BlockOffsets::*trailer, uint32_t markerAt)
{
    return [=](DownloadHarness& h) {
        pack::Built built = pack::BuildFirmwarePackage(SmallFullPackage());
        Put(built.bytes, built.offsets.*trailer + markerAt, "XXXX");
        h.Choose(built.bytes);
    };
}

// UI image data of 4096 bytes (section length 4617, image at 12) that hold a
// counterfeit trailer at data offset `at`.
pack::Built UiPackageWith(const std::vector<uint8_t>& counterfeit, std::size_t at, bool withDatabase)
{
    pack::PackageSpec spec;
    spec.ui = MakeImage(4096, 11, 1);
    std::copy(counterfeit.begin(), counterfeit.end(), spec.ui->bytes.begin() + static_cast<std::ptrdiff_t>(at));
    spec.rd = MakeImage(600, 12, 2);
    if (withDatabase)
        spec.db = MakeDatabase(4, 20200102, 5);
    return pack::BuildFirmwarePackage(spec);
}

// An RD size of 2^32 - 4608 puts its 32-bit trailer offset, 12 + 4617 +
// (2^32 - 4608 + 521) - 7, back at 535: data offset 523 of the UI image. Its
// block count, 8388600, stands for 4 GiB that the file does not hold.
void RdSizeWrappingToAnEarlierTrailer(DownloadHarness& h)
{
    const std::vector<uint8_t> trailer{'M', 'X', 'F', 'W', 'R', 'D', 'M'};
    pack::Built built = UiPackageWith(trailer, 523, false);
    PutLe32(built.bytes, 4, 0xFFFFEE00u);
    ChooseAs(h, built.bytes, 1);
}

// A database size N whose 32-bit trailer offset, image start + N - 12, wraps
// back to a complete database trailer at data offset 1000 of the UI image.
void DatabaseSizeWrappingToAnEarlierTrailer(DownloadHarness& h)
{
    const std::vector<uint8_t> stored = pack::StoredDatabaseImage(MakeDatabase(1, 20200102, 7));
    const std::vector<uint8_t> trailer(stored.end() - kDatabaseTrailerSize, stored.end());
    pack::Built built = UiPackageWith(trailer, 1000, true);
    const uint32_t imageStart = built.offsets.databaseHeader + kDatabaseHeaderSize;
    PutLe32(built.bytes, built.offsets.databaseHeader + 8, 12 + 1000 + kDatabaseTrailerSize - imageStart);
    ChooseAs(h, built.bytes, 1);
}

void DatabaseSizeBeyondTheFile(DownloadHarness& h)
{
    pack::Built built = pack::BuildFirmwarePackage(WithoutGps(3));
    PutLe32(built.bytes, built.offsets.databaseHeader + 8, 0x7FFFFFF0u);
    ChooseAs(h, built.bytes, 1);
}

// A database-only file of 3 GB, sparse, whose database trailer is valid: its
// packet count cannot travel, and the download refuses it unread.
void HugeDatabaseOnlyFile(DownloadHarness& h)
{
    const std::vector<uint8_t> small = pack::BuildDatabaseOnly(MakeDatabase(1, 20200102, 7)).bytes;
    const std::string path = h.cwd.Path() + "/huge.bin";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const off_t size = off_t{3} << 30;
    const auto trailer = static_cast<ssize_t>(kDatabaseTrailerSize);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ASSERT_EQ(::pwrite(fd, small.data() + small.size() - trailer, trailer, size - trailer), trailer);
    ::close(fd);
    h.dlg.SetFilePath(path);
    h.dlg.ParsePackage();
}

struct StartCase {
    const char* name;
    Config device;
    std::function<void(DownloadHarness&)> prepare;
    std::string message;
    bool messageBeforeHandBack; // else the controls come back first
    std::vector<std::string> phases;
    std::string reason = {}; // the run's reason, where the row names it
};

const std::string kNotCorrectModel = "Not correct model! Download failed.";
const std::string kFileOpenFailed = "File open failed!";
const std::string kFileIncorrect = "File incorrect!";
const std::string kNoGps = "KZT3 is No GPS, can't download.";
const std::string kNotCorrectFile = kNotCorrectFileText;

const StartCase kStartCases[] = {
    {"PackageForTheOtherModel", Model(3), ChooseKzt3Package, kNotCorrectModel, true, {}},
    {"UnknownDeviceModelIsNotChecked", Model(5), ChooseKzt3Package, kCompletedText, true, {"DUI", "RMU", "UMV", "DBW"}},
    {"MissingPackage",
     Model(3),
     [](DownloadHarness& h) {
         h.Choose(pack::BuildFirmwarePackage(SmallFullPackage()).bytes);
         h.dlg.SetFilePath(h.cwd.Path() + "/missing.bin");
     },
     kFileOpenFailed,
     false,
     {}},
    {"MissingDatabaseOnlyFile",
     Model(3),
     [](DownloadHarness& h) {
         h.Choose(pack::BuildDatabaseOnly(MakeDatabase(2, 20200102, 1)).bytes);
         h.dlg.SetFilePath(h.cwd.Path() + "/missing.bin");
     },
     kFileOpenFailed,
     false,
     {}},
    // Files the inspection refuses are shown again as the run read them, and
    // nothing is sent: no part of a package that cannot be sent whole.
    {"TwentySixBytes",
     Model(3),
     [](DownloadHarness& h) { ChooseAs(h, std::vector<uint8_t>(26, 0), 1); },
     kNotCorrectFile,
     false,
     {}},
    {"ZerosHoldNothingToSend",
     Model(3),
     [](DownloadHarness& h) { ChooseAs(h, std::vector<uint8_t>(100000, 0), 1); },
     kNotCorrectFile,
     false,
     {}},
    {"UiMarkerMissing", Model(3), MarkerBroken(&BlockOffsets::uiTrailer, 2), kNotCorrectFile, false, {}},
    {"RdMarkerMissing", Model(3), MarkerBroken(&BlockOffsets::rdTrailer, 2), kNotCorrectFile, false, {}},
    {"GpsMarkerMissing", Model(3), MarkerBroken(&BlockOffsets::gpsTrailer, 2), kNotCorrectFile, false, {}},
    {"CutInItsDatabase", Model(3), [](DownloadHarness& h) { CutShort(h, 100); }, kNotCorrectFile, false, {}},
    {"CutInItsSound", Model(3), [](DownloadHarness& h) { CutShort(h, 600 + 12 + 7 + 1); }, kNotCorrectFile, false, {}},
    {"SoundMarkerMissing",
     Model(3),
     MarkerBroken(&BlockOffsets::soundTrailer, 0),
     kFileIncorrect,
     false,
     {"DUI", "RMU", "FSW"}},
    {"GpsImageForAKzt3",
     Model(1),
     [](DownloadHarness& h) {
         pack::PackageSpec spec = SmallFullPackage();
         spec.model = 1;
         ChooseAs(h, pack::BuildFirmwarePackage(spec).bytes, 1);
     },
     kNoGps,
     false,
     {}},
    {"DatabaseShorterThanItsTrailer",
     Model(3),
     [](DownloadHarness& h) {
         ChooseAs(h, {'A', 'B', 'C', 'D', 'L', 'R', 'D', 'B'}, 0);
     },
     kNotCorrectFile,
     false,
     {}},

    // Files whose fields point elsewhere than the file's blocks end through
    // the end of the run: nothing is allocated or read beyond the file.
    {"UiTagNotMai",
     Model(3),
     [](DownloadHarness& h) {
         pack::PackageSpec spec = SmallFullPackage();
         spec.ui->tag = "XXX";
         h.Choose(pack::BuildFirmwarePackage(spec).bytes);
     },
     kNotCorrectFile,
     false,
     {}},
    {"GpsTagNotSubSendsWithoutItsCommand",
     Model(3),
     [](DownloadHarness& h) {
         pack::PackageSpec spec = SmallFullPackage();
         spec.gps->tag = "XYZ";
         OpenAs(h, pack::BuildFirmwarePackage(spec).bytes);
     },
     kCompletedText,
     true,
     {"DUI", "RMU", "UMV", "DBW"}},
    {"KeyWordZero",
     Model(3),
     [](DownloadHarness& h) {
         pack::PackageSpec spec = SmallFullPackage();
         spec.db->keyWord = 0;
         h.Choose(pack::BuildFirmwarePackage(spec).bytes);
     },
     kFailedText,
     true,
     {"DUI", "RMU", "FSW", "UMV"}},
    {"RdSizeWrappingToAnEarlierTrailer", Model(3), RdSizeWrappingToAnEarlierTrailer, kNotCorrectFile, false, {}},
    {"DatabaseSizeWrappingToAnEarlierTrailer",
     Model(3),
     DatabaseSizeWrappingToAnEarlierTrailer,
     kNotCorrectFile,
     false,
     {}},
    {"DatabaseSizeBeyondTheFile", Model(3), DatabaseSizeBeyondTheFile, kNotCorrectFile, false, {}},
    {"HugeDatabaseOnlyFile", Model(3), HugeDatabaseOnlyFile, kFileIncorrect, false, {}},
    // The Open command reads a 24-bit GPS size, the download all 32 bits:
    // read its way, the GPS section runs past the end, and nothing is sent.
    {"GpsSizeLongerThanTheOpenCommandRead",
     Model(3),
     [](DownloadHarness& h) {
         pack::PackageSpec spec = SmallFullPackage();
         spec.db.reset();
         pack::Built built = pack::BuildFirmwarePackage(spec);
         built.bytes[11] = 1;
         OpenAs(h, built.bytes);
     },
     kFileIncorrect,
     false,
     {},
     "start, step header GPS size: trailer"},
    // A sound extension of 16 bytes whose two sound size words differ: the
    // inspection reads 2048 at its end, the download 1024 at offset 20.
    {"SoundSizeReadTwoWays",
     Model(3),
     [](DownloadHarness& h) {
         pack::PackageSpec spec = SmallFullPackage();
         spec.extensionLength = 16;
         pack::Built built = pack::BuildFirmwarePackage(spec);
         PutLe32(built.bytes, 20, 1024);
         ChooseAs(h, built.bytes, 1);
     },
     kFileIncorrect,
     false,
     {},
     "start, step header sound size: trailer"},
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

// The most memory the process has held so far, in KiB.
long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Index of the first event at or after `from` that matches.
std::size_t Find(const std::vector<RecordingWindow::Event>& events, std::size_t from,
                 const std::function<bool(const RecordingWindow::Event&)>& match)
{
    return static_cast<std::size_t>(
        std::find_if(events.begin() + static_cast<std::ptrdiff_t>(from), events.end(), match) - events.begin());
}

class DownloadStart : public testing::TestWithParam<StartCase> {};

TEST_P(DownloadStart, EndsWithItsMessageAndHandsTheWindowBack)
{
    const StartCase& c = GetParam();
    DownloadHarness h(c.device);
    c.prepare(h);

    const long peakBefore = PeakResidentKiB();
    const DownloadOutcome outcome = h.Download(true);
    ASSERT_TRUE(outcome.finished);
    // Sizes that claim gigabytes load no more than the small file holds.
    EXPECT_LT(PeakResidentKiB() - peakBefore, 256 * 1024);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(outcome.ErrorIcon(), c.message == kFailedText);
    EXPECT_EQ(h.PhaseCommands(), c.phases);
    if (!c.reason.empty()) {
        EXPECT_EQ(h.dlg.LastDownload().Reason(), c.reason);
    }
    EXPECT_EQ(h.dlg.Busy(), 0);
    for (int id : {IDC_START_DOWNLOAD, IDC_OPEN, IDC_READ_VERSION, IDC_CLOSE})
        EXPECT_TRUE(h.wnd.IsEnabled(id)) << id;
    EXPECT_TRUE(h.wnd.closeEnabled);

    // The command disabled the buttons; the thread shows its message and
    // hands them back in the order of its way out.
    const auto& events = outcome.events;
    const std::size_t disabled =
        Find(events, 0, [](const auto& e) { return e.op == "enable" && e.id == IDC_CLOSE && e.value == 0; });
    ASSERT_LT(disabled, events.size());
    const std::size_t handedBack =
        Find(events, disabled, [](const auto& e) { return e.op == "enable" && e.id == IDC_START_DOWNLOAD && e.value; });
    const std::size_t message = Find(events, disabled, [](const auto& e) { return e.op == "message"; });
    ASSERT_LT(handedBack, events.size());
    EXPECT_EQ(message < handedBack, c.messageBeforeHandBack);

    // An exit at once leaves the phase text as it was; the end of the run clears it.
    const bool endOfRun = c.message == kFailedText || c.message == kCompletedText;
    const std::vector<std::string> phaseTexts = h.wnd.TextsOf(IDC_PHASE_TEXT);
    EXPECT_EQ(!phaseTexts.empty() && phaseTexts.back().empty(), endOfRun);
}

INSTANTIATE_TEST_SUITE_P(Download, DownloadStart, testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
