/*
 * Builds packages with known parts, runs the program's info command on them and compares exit
 * code, stdout and stderr with expected values. The helpers make a sound package; a test then
 * spoils one tag, date or length, writes the bytes to a temporary file and passes its path to
 * RunCli. Verdict and contents are kept apart: a rejected or cut package exits with 1 and still
 * gets a report, while a path that cannot be read exits with 2 and leaves stdout empty.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "pack/lib/PackageBuilder.h"
#include "package/PackageFile.h"

namespace {

// The tag is left out by the callers here and set later on one part: "XYZ" on the UI or the RD
// image gets the whole package rejected.
pack::Image Image(std::size_t size, uint32_t version, uint32_t seed, std::string tag = {})
{
    return {pack::RandomBytes(size, seed), version, std::move(tag)};
}

// The payload is 4 * 128 = 512 bytes; the tables expect a db_size 12 larger, 524. The date is a
// decimal number read as year, month and day: 20200102 is shown as 2020/01/02.
pack::Database Database(uint32_t date)
{
    return {pack::RandomBytes(4 * 128, 9), 0x1234, date};
}

// UI, RD and GPS images, two sound packets and a database of four packets.
pack::PackageSpec FullPackage()
{
    pack::PackageSpec spec;
    spec.ui = Image(700, 11, 1);
    spec.rd = Image(600, 12, 2);
    spec.gps = Image(1000, 13, 3);
    // 2 * 1024 - 12 = 2036 bytes are reported as a sound_size of 2048, so another length here
    // means changing the expected size too.
    spec.sound = pack::Sound{pack::RandomBytes(2 * 1024 - 12, 4), 14};
    spec.db = Database(20200102);
    return spec;
}

const char kNotCorrect[] = "It is not correct file.";

using Json = nlohmann::ordered_json;
// The package's versions as values; null where a field is not in the package.
Json Versions(Json model, Json code, Json ui, Json rd, Json gps, Json sound, Json date)
{
    // Numbers stay numbers here, while other fields hold the same version as text: UI version 11
    // is 11 in this object, "11" in ui_version and "011." in ui. Key order counts as well, since
    // ordered_json compares objects member by member in order.
    return {{"model", model}, {"model_code", code}, {"ui", ui},       {"rd", rd},
            {"gps", gps},     {"sound", sound},     {"db_date", date}};
}

TEST(InfoCli, JsonHoldsTheVerdictTextsAndFields)
{
    pack::PackageSpec wrongRdTag = FullPackage();
    wrongRdTag.rd->tag = "XYZ";
    pack::PackageSpec badDate;
    // RD, GPS and sound are not set, so this package also covers absent parts: size 0, an empty
    // version text and a null value.
    badDate.ui = Image(700, 21, 5);
    badDate.db = Database(20131231);

    struct Row {
        const char* name;
        pack::Built built;
        int exitCode;
        nlohmann::ordered_json expected;
    };
    // The texts model, ui, rd, gps and db follow the verdict, the sizes and *_version fields
    // follow the file. With the wrong RD tag rd is "___." but rd_version is still "12". With the
    // date 20131231 the package passes, db becomes ",---" and the date in versions is null, while
    // db_date keeps the raw "20131231".
    const Row rows[] = {
        {"FullPackage",
         pack::BuildFirmwarePackage(FullPackage()),
         0,
         {{"accepted", true},
          {"messages", nlohmann::json::array()},
          {"model", "KZT5"},
          {"ui", "011."},
          {"rd", "012."},
          {"gps", "013"},
          {"db", ",2020/01/02"},
          {"firmware_package", true},
          {"model_code", 3},
          {"ui_size", 700},
          {"rd_size", 600},
          {"gps_size", 1033},
          {"sound_size", 2048},
          {"header_len", 24},
          {"db_size", 4 * 128 + 12},
          {"ui_version", "11"},
          {"rd_version", "12"},
          {"gps_version", "13"},
          {"sound_version", "14"},
          {"db_date", "20200102"},
          {"versions", Versions("KZT5", 3, 11, 12, 13, 14, "2020-01-02")},
          {"warnings", nlohmann::json::array()}}},
        {"DatabaseOnly",
         pack::BuildDatabaseOnly(Database(20190521)),
         0,
         {{"accepted", true},
          {"messages", nlohmann::json::array()},
          {"model", ""},
          {"ui", "000."},
          {"rd", "000."},
          {"gps", "000"},
          {"db", ",2019/05/21"},
          {"firmware_package", false},
          {"model_code", 0},
          {"ui_size", 0},
          {"rd_size", 0},
          {"gps_size", 0},
          {"sound_size", 0},
          {"header_len", 0},
          {"db_size", 4 * 128 + 12},
          {"ui_version", ""},
          {"rd_version", ""},
          {"gps_version", ""},
          {"sound_version", ""},
          {"db_date", "20190521"},
          {"versions", Versions(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "2019-05-21")},
          {"warnings", nlohmann::json::array()}}},
        {"WrongRdTagIsRejected",
         pack::BuildFirmwarePackage(wrongRdTag),
         1,
         {{"accepted", false},
          {"messages", {kNotCorrect}},
          {"model", "___"},
          {"ui", "___."},
          {"rd", "___."},
          {"gps", "___"},
          {"db", ",---"},
          {"firmware_package", true},
          {"model_code", 3},
          {"ui_size", 700},
          {"rd_size", 600},
          {"gps_size", 1033},
          {"sound_size", 2048},
          {"header_len", 24},
          {"db_size", 4 * 128 + 12},
          {"ui_version", "11"},
          {"rd_version", "12"},
          {"gps_version", "13"},
          {"sound_version", "14"},
          {"db_date", "20200102"},
          {"versions", Versions("KZT5", 3, 11, 12, 13, 14, "2020-01-02")},
          {"warnings", nlohmann::json::array()}}},
        {"BadDateWarnsButIsAccepted",
         pack::BuildFirmwarePackage(badDate),
         0,
         {{"accepted", true},
          {"messages", {kNotCorrect}},
          {"model", "KZT5"},
          {"ui", "021."},
          {"rd", "000."},
          {"gps", "000"},
          {"db", ",---"},
          {"firmware_package", true},
          {"model_code", 3},
          {"ui_size", 700},
          {"rd_size", 0},
          {"gps_size", 0},
          {"sound_size", 0},
          {"header_len", 12},
          {"db_size", 4 * 128 + 12},
          {"ui_version", "21"},
          {"rd_version", ""},
          {"gps_version", ""},
          {"sound_version", ""},
          {"db_date", "20131231"},
          {"versions", Versions("KZT5", 3, 21, nullptr, nullptr, nullptr, nullptr)},
          {"warnings", nlohmann::json::array()}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fatal check leaves the whole test, so a failed build also ends the rows after it.
        ASSERT_TRUE(row.built) << row.built.error;
        TempFile package(row.built.bytes);

        const CliRun run = RunCli({"info", package.Path(), "--json"});

        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        // The false argument turns parse exceptions off: output that is not JSON becomes a
        // discarded value instead of throwing out of the test.
        ExpectFields(nlohmann::ordered_json::parse(run.out, nullptr, false), row.expected);
    }
}

TEST(InfoCli, PlainOutputShowsTheMessagesAndTheVerdict)
{
    pack::PackageSpec wrongUiTag = FullPackage();
    wrongUiTag.ui->tag = "XYZ";
    TempFile accepted(pack::BuildFirmwarePackage(FullPackage()).bytes);
    TempFile rejected(pack::BuildFirmwarePackage(wrongUiTag).bytes);

    const CliRun good = RunCli({"info", accepted.Path()});
    const CliRun bad = RunCli({"info", rejected.Path()});

    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.out, "Accepted\nModel: KZT5\nVersion(ui.rd.gps,db): 011.012.013,2020/01/02\n");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, std::string(kNotCorrect) + "\nRejected\nModel: ___\nVersion(ui.rd.gps,db): ___.___.___,---\n");
}

// A package cut short is refused, every block that runs past the end of the
// file named beside the verdict: a download would flash its first parts and
// fail at a later one.
TEST(InfoCli, NamesEveryBlockThatRunsPastTheEndOfTheFile)
{
    std::vector<uint8_t> bytes = pack::BuildFirmwarePackage(FullPackage()).bytes;
    // The database is the last block, 524 bytes long, so cutting 100 bytes ends the file inside it
    // and leaves the blocks before it whole. That is why one warning is expected; a cut of more
    // than 524 bytes would reach the block before.
    bytes.resize(bytes.size() - 100);
    TempFile cut(bytes);

    const CliRun json = RunCli({"info", cut.Path(), "--json"});
    const CliRun plain = RunCli({"info", cut.Path()});

    const auto parsed = nlohmann::ordered_json::parse(json.out, nullptr, false);
    // parsed is const, so looking up a key needs an object that has it; this fatal check comes
    // before the lookups.
    ASSERT_TRUE(parsed.is_object()) << json.out;
    ASSERT_EQ(parsed["warnings"].size(), 1u) << json.out;
    const std::string warning = parsed["warnings"][0];
    // rfind from position 0 can match at the start alone, which makes this a prefix test; the
    // details that follow are left open.
    EXPECT_EQ(warning.rfind("database block runs past the end of the file", 0), 0u) << warning;
    EXPECT_EQ(parsed["accepted"], false);
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_EQ(plain.exitCode, json.exitCode);
    EXPECT_NE(plain.out.find("warning: " + warning + "\n"), std::string::npos) << plain.out;
}

// Every file the inspection can read and refuses is rejected with exit 1,
// whatever it holds; a file of zeros (a firmware package that declares no
// part) also says on stderr that it is no package.
TEST(InfoCli, FilesThatAreNoPackageAreRejectedWithExitOne)
{
    // The name also selects the expected stderr below: renaming "zeros" here alone would make its
    // row expect no message.
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"empty", {}},
        {"random", pack::RandomBytes(100000, 7)},
        {"zeros", std::vector<uint8_t>(100000, 0)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        TempFile file(bytes);
        const std::string noPart = "flashwright-cli: " + file.Path() + " holds no part: it is no package\n";

        const CliRun json = RunCli({"info", file.Path(), "--json"});
        const CliRun plain = RunCli({"info", file.Path()});

        EXPECT_EQ(json.exitCode, 1);
        EXPECT_EQ(plain.exitCode, 1);
        // Compares the start alone; the model and version lines after the verdict are not pinned
        // for these files.
        EXPECT_EQ(plain.out.rfind(std::string(kNotCorrect) + "\nRejected\n", 0), 0u) << plain.out;
        EXPECT_EQ(json.err, std::string(name) == "zeros" ? noPart : "");
        const auto parsed = nlohmann::ordered_json::parse(json.out, nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << json.out;
        EXPECT_EQ(parsed["accepted"], false);
        EXPECT_EQ(parsed["messages"], nlohmann::ordered_json::array({kNotCorrect}));
    }
}

// A package a download holds (this test's open file, as a download in
// another program would) cannot be read either, and says so.
TEST(InfoCli, UnreadableFilesExitTwoWithAPlainReason)
{
    TempFile existing({1, 2, 3});
    const std::string missing = existing.Path() + ".missing";
    const std::string folder = existing.Path().substr(0, existing.Path().rfind('/'));
    const std::string loop = folder + "/loop";
    // The link's target is its own name in its own folder, so following it goes round until the
    // system gives up.
    ASSERT_EQ(symlink("loop", loop.c_str()), 0);
    TempFile held(pack::BuildFirmwarePackage(FullPackage()).bytes);
    CPackageFile download;
    // download keeps the file open until the test ends; closing it before the loop would turn the
    // last case into a readable package.
    ASSERT_TRUE(download.Open(held.Path()));
    const std::pair<std::string, std::string> cases[] = {
        {missing, "no such file: " + missing},
        {folder, "not a regular file: " + folder},
        {loop, "too many levels of symbolic links: " + loop},
        {held.Path(), held.Path() + " is being downloaded by another program"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        // Both commands must refuse a path in the same words, with and without --json. /dev/null
        // is no serial port either, but the expected text names the package file's problem alone.
        for (const std::vector<std::string>& args : {std::vector<std::string>{"info", path},
                                                     {"info", path, "--json"},
                                                     {"download", path, "-p", "/dev/null"},
                                                     {"download", path, "--json", "-p", "/dev/null"}}) {
            SCOPED_TRACE(args[0] + " " + args.back());
            const CliRun run = RunCli(args);
            EXPECT_EQ(run.exitCode, 2);
            // Nothing is printed on stdout even under --json, so a caller has to look at the exit
            // code before parsing.
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "flashwright-cli: " + reason + "\n");
        }
    }
}

} // namespace
