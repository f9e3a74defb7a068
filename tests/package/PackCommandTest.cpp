#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>

#include "PackageTestFiles.h"
#include "pack/lib/PackCommand.h"
#include "support/RecordingWindow.h"
#include "ui/TesselDlg.h"

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

Outcome RunPack(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    const int status = pack::RunPackCommand(args, out, err);
    return {status, out.str(), err.str()};
}

TEST(PackCommand, StatusAndMessages)
{
    TempFolder folder;
    const std::string out = folder.Path("out.bin");
    const std::string image = folder.Write("image.bin", pack::RandomBytes(700, 1));
    // Status 2 means the command line itself is wrong, status 1 that a value was refused or a file
    // could not be read or written. The limits are tried at the first value beyond them: 16777216
    // is 2^24, one more than a 24-bit size field holds.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* err; // a part of the complaint
    } rows[] = {
        {"help", {"--help"}, 0, ""},
        {"no arguments", {}, 2, "no output file"},
        {"unknown option", {"-o", out, "--bogus"}, 2, "unknown option --bogus"},
        {"missing value", {"-o"}, 2, "-o needs a value"},
        {"not a number", {"-o", out, "--ui-random", "12k"}, 2, "--ui-random takes a number"},
        {"file and random", {"-o", out, "--ui", image, "--ui-random", "5"}, 2, "exclude each other"},
        {"nothing to pack", {"-o", out, "--model", "3"}, 2, "nothing to pack"},
        {"database-only with an image", {"-o", out, "--db-only", "--db-random", "8", "--ui", image}, 2, "--db-only"},
        {"version 0", {"-o", out, "--ui", image, "--ui-version", "0"}, 1, "refused: UI version 0"},
        {"version 70000", {"-o", out, "--rd", image, "--rd-version", "70000"}, 1, "refused: RD version 70000"},
        {"model 64", {"-o", out, "--ui", image, "--model", "64"}, 1, "refused: model code 64"},
        {"UI of 16 MiB", {"-o", out, "--ui-random", "16777216"}, 1, "refused: UI image of 16777216 bytes"},
        {"missing input", {"-o", out, "--gps", folder.Path("none.bin")}, 1, "cannot read"},
        {"unwritable output", {"-o", folder.Path("no/such/dir.bin"), "--ui", image}, 1, "cannot write"},
        {"written", {"-o", out, "--ui", image, "--ui-version", "2"}, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one output path, so a file left by another row would otherwise count as
        // written by this one.
        std::filesystem::remove(out);
        const Outcome o = RunPack(row.args);
        EXPECT_EQ(o.status, row.status);
        EXPECT_NE(o.err.find(row.err), std::string::npos) << o.err;
        if (row.status != 0) {
            EXPECT_FALSE(std::filesystem::exists(out)) << "nothing written";
        }
    }
    // The usage text goes to the normal output, which the table above does not look at.
    EXPECT_NE(RunPack({"--help"}).out.find("usage: flashwright-pack"), std::string::npos);
}

// What the command writes passes the inspection with the values it was given.
TEST(PackCommand, WrittenPackagesPassTheInspection)
{
    TempFolder folder;
    const std::string out = folder.Path("out.bin");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::array<std::string, 5> shown; // 1016, 1009, 1020, 1019, 1010
        std::string soundVersion;
    } rows[] = {
        {"demo", {"--demo"}, {"KZT5", "008.", "009.", "010", ",2020/01/15"}, "4"},
        {"demo with changes",
         {"--ui-version", "77", "--demo", "--db-date", "20210304", "--model", "1"},
         {"KZT3", "077.", "009.", "010", ",2021/03/04"},
         "4"},
        {"database only",
         {"--db-only", "--db-random", "256", "--db-date", "20200101"},
         {"", "000.", "000.", "000", ",2020/01/01"},
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"-o", out});
        ASSERT_EQ(RunPack(args).status, 0);
        RecordingWindow wnd;
        CTesselDlg dlg(wnd);
        dlg.SetFilePath(out);
        dlg.ParsePackage();
        EXPECT_TRUE(wnd.messages.empty());
        const std::array<std::string, 5> shown{wnd.Text(IDC_PKG_MODEL), wnd.Text(IDC_PKG_UI_VER),
                                               wnd.Text(IDC_PKG_RD_VER), wnd.Text(IDC_PKG_GPS_VER),
                                               wnd.Text(IDC_PKG_DB_DATE)};
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(dlg.Package().fields.sound, row.soundVersion);
    }
}

} // namespace
