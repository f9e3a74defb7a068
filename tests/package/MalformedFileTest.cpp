#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "PackageTestFiles.h"
#include "settings/PrivateProfile.h"
#include "support/RecordingWindow.h"
#include "ui/TesselDlg.h"

// Package files come from outside: whatever a file holds, both entries of the
// inspection end with the file closed, at most three messages, and texts of
// the forms the display knows. (Run under AddressSanitizer and UBSan for the
// memory side.)
namespace {

// Passes on the file name box's EN_CHANGE and drops every other command. OnCommand follows dlg
// without a null check, so dlg has to be set before the object becomes the window's command
// target.
struct BoxToParse : ICommandTarget {
    CTesselDlg* dlg = nullptr;
    void OnCommand(int id, int code) override
    {
        if (id == IDC_FILE_NAME && code == EN_CHANGE)
            dlg->OnEnChangeFileName();
    }
};

class MalformedFiles : public testing::Test {
protected:
    void Inspect(const std::vector<uint8_t>& bytes, const std::string& trace)
    {
        InspectFile(folder.Write("m.bin", bytes), trace);
    }

    // Opens the file with the Open command and then parses it as at start-up.
    void InspectFile(const std::string& path, const std::string& trace)
    {
        SCOPED_TRACE(trace);
        // One folder serves all files of a test, so a settings file saved for an earlier package
        // would make this one look remembered.
        std::filesystem::remove(folder.Path("settings.ini"));
        RecordingWindow wnd;
        CTesselDlg dlg(wnd);
        BoxToParse box;
        box.dlg = &dlg;
        wnd.SetCommandTarget(&box);
        dlg.SetSettingsPath(folder.Path("settings.ini"));
        wnd.fileToChoose = path;
        dlg.OnBnClickedOpen();
        CheckOutcome(wnd, dlg, 3);
        const bool remembered = std::filesystem::exists(dlg.SettingsPath());
        EXPECT_EQ(remembered, wnd.Text(IDC_PKG_UI_VER) != "___.") << "remembered exactly when accepted";

        // Clearing the list makes the limit of 2 count the second entry's messages alone.
        wnd.messages.clear();
        dlg.ParsePackage();
        CheckOutcome(wnd, dlg, 2);
        // box is declared last and destroyed first; detaching it keeps the window from holding a
        // dead target while dlg and wnd are torn down.
        wnd.SetCommandTarget(nullptr);
    }

    static void CheckOutcome(const RecordingWindow& wnd, const CTesselDlg& dlg, std::size_t maxMessages)
    {
        EXPECT_FALSE(dlg.HoldsPackageFile());
        EXPECT_LE(wnd.messages.size(), maxMessages);
        // regex_match compares the whole text, so stray characters before or after a valid form
        // fail too. The patterns are static because the checks run twice for every file, and
        // compiling a regex is slow.
        static const std::regex model("|KZT3|KZT5|___");
        static const std::regex version("\\d{3,4}\\.|___\\.");
        static const std::regex gps("\\d{3,4}|___");
        static const std::regex date(",\\d{4}/\\d\\d/\\d\\d|,---|,000");
        EXPECT_TRUE(std::regex_match(wnd.Text(IDC_PKG_MODEL), model)) << wnd.Text(IDC_PKG_MODEL);
        EXPECT_TRUE(std::regex_match(wnd.Text(IDC_PKG_UI_VER), version)) << wnd.Text(IDC_PKG_UI_VER);
        EXPECT_TRUE(std::regex_match(wnd.Text(IDC_PKG_RD_VER), version)) << wnd.Text(IDC_PKG_RD_VER);
        EXPECT_TRUE(std::regex_match(wnd.Text(IDC_PKG_GPS_VER), gps)) << wnd.Text(IDC_PKG_GPS_VER);
        EXPECT_TRUE(std::regex_match(wnd.Text(IDC_PKG_DB_DATE), date)) << wnd.Text(IDC_PKG_DB_DATE);
    }

    TempFolder folder;
};

pack::PackageSpec SmallSpec()
{
    pack::PackageSpec spec;
    spec.ui = pack::Image{pack::RandomBytes(100, 1), 3};
    spec.rd = pack::Image{pack::RandomBytes(50, 2), 4};
    spec.gps = pack::Image{pack::RandomBytes(30, 3), 5};
    spec.sound = pack::Sound{pack::RandomBytes(20, 4), 6};
    spec.db = pack::Database{pack::RandomBytes(16, 5), 7, 20190521};
    return spec;
}

TEST_F(MalformedFiles, TruncatedAnywhere)
{
    const std::vector<uint8_t> whole = Build(SmallSpec());
    const std::string path = folder.Write("t.bin", whole);
    // Runs from the full length down to 0. Shrinking in place keeps each file a true prefix of the
    // package; growing it again would fill the end with zeros.
    for (std::size_t length = whole.size() + 1; length-- > 0;) {
        std::filesystem::resize_file(path, length);
        InspectFile(path, "length " + std::to_string(length));
    }
}

TEST_F(MalformedFiles, HugeSizes)
{
    const struct {
        const char* name;
        std::size_t at;
        uint32_t value;
    } patches[] = {
        {"UI size", 0, 0x01FFFFFF},
        {"RD size", 4, 0xFFFFFFFF},
        {"GPS size", 8, 0xFFFFFFFF},
        {"GPS size 24-bit", 8, 0x00FFFFFF},
        {"RD size near wrap", 4, 0xFFFFFE00},
        {"sound size", 20, 0xFFFFFFFF},
        {"sound size 12", 20, 12},
        {"sound size 11", 20, 11},
        {"extension length", 16, 0xFFFFFFFF},
    };
    const pack::Built built = pack::BuildFirmwarePackage(SmallSpec());
    for (const auto& p : patches) {
        std::vector<uint8_t> bytes = built.bytes;
        PatchLe32(bytes, p.at, p.value);
        if (p.at == 16) // only the length byte, keep the sound size
            PatchLe32(bytes, 20, built.header.soundSize);
        Inspect(bytes, p.name);
    }
    std::vector<uint8_t> bytes = built.bytes;
    PatchLe32(bytes, built.offsets.databaseHeader + 8, 0xFFFFFFFF);
    Inspect(bytes, "database size");
    Inspect(pack::BuildDatabaseOnly({{}, 1, 20190521}).bytes, "database-only file of 12 bytes");
    Inspect({'x', 'L', 'R', 'D', 'B'}, "database-only file of 5 bytes");
}

TEST_F(MalformedFiles, RandomBytes)
{
    // Sizes run from 8 to 1495 bytes: seed 115 gives 1495, seed 116 wraps to 8. Seed 117 gives 21
    // bytes, too few for the 24-byte header, hence the size check. Seeds divisible by 15 get both
    // the header and the end tag.
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        std::vector<uint8_t> bytes = pack::RandomBytes(seed * 13 % 1500, seed);
        if (bytes.size() >= 24 && seed % 3 == 0) { // a plausible header in front
            bytes[3] = 1;
            PatchText(bytes, 12, "SNDD");
        }
        if (bytes.size() >= 8 && seed % 5 == 0)
            PatchText(bytes, bytes.size() - 4, "LRDB");
        Inspect(bytes, "seed " + std::to_string(seed));
    }
}

} // namespace
