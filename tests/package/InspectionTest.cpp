/*
 * Checks what the dialog shows, stores, remembers and enables after reading a package file.
 * Packages are built in memory from a specification, sometimes patched byte by byte, written to a
 * temporary folder and handed to a Bench, which runs the dialog against a recording window. A file
 * goes in through the Open command or through a bare parse of a path, and the two differ in what
 * they accept, store and remember. The benches of one test share a settings file, while window
 * texts and package fields belong to a single bench, so a test picks a new or a used bench by what
 * should carry over.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include "PackageTestFiles.h"
#include "settings/PrivateProfile.h"
#include "support/RecordingWindow.h"
#include "ui/TesselDlg.h"

namespace {

const char kNotCorrect[] = "It is not correct file.";
// Returned when a key is missing, so a setting that was not written can be told from one written
// as empty text.
const char kNone[] = "<none>";

// model, UI, RD, GPS, date: controls 1016, 1009, 1020, 1019, 1010.
using Shown = std::array<std::string, 5>;
// The versions are padded to three digits: UI version 12 is shown as "012.". The GPS version has
// no dot after it.
const Shown kFull{"KZT5", "012.", "007.", "123", ",2019/05/21"};
// What the five controls show after a refusal. It differs from the zeros shown for a part that the
// package does not have.
const Shown kRejected{"___", "___.", "___.", "___", ",---"};

// The dialog's package half with a recording window. The box's change
// notification runs OnEnChangeFileName, as the dialog's message map does.
struct Bench : ICommandTarget {
    explicit Bench(const std::string& iniPath)
    {
        dlg.SetSettingsPath(iniPath);
        wnd.SetCommandTarget(this);
    }
    // The body runs before the members are destroyed, so the window is detached while the bench is
    // still whole, and no notification can reach it later.
    ~Bench() override { wnd.SetCommandTarget(nullptr); }

    void OnCommand(int id, int notifyCode) override
    {
        if (id == IDC_FILE_NAME && notifyCode == EN_CHANGE) {
            ++boxChanges;
            // Runs inside the call that changes the text, so during an Open the box's parse is
            // nested in the Open command.
            dlg.OnEnChangeFileName();
        }
    }

    void Open(const std::string& path)
    {
        // The recording window gives this path as the user's choice; an empty one stands for a
        // cancelled dialog.
        wnd.fileToChoose = path;
        dlg.OnBnClickedOpen();
    }
    void Parse(const std::string& path)
    {
        // Sets the path without touching the file-name box, so no change notification runs and the
        // package is parsed once.
        dlg.SetFilePath(path);
        dlg.ParsePackage();
    }
    Shown Texts() const
    {
        // The order must match that of Shown, as the rows are compared element by element.
        return {wnd.Text(IDC_PKG_MODEL), wnd.Text(IDC_PKG_UI_VER), wnd.Text(IDC_PKG_RD_VER), wnd.Text(IDC_PKG_GPS_VER),
                wnd.Text(IDC_PKG_DB_DATE)};
    }
    std::string Setting(const char* key) const
    {
        return GetPrivateProfileString("latest_file", key, kNone, 260, dlg.SettingsPath());
    }

    // Must stay declared before the dialog, which is constructed with a reference to it. Members
    // are destroyed in reverse order, so the window also outlives the dialog.
    RecordingWindow wnd;
    CTesselDlg dlg{wnd};
    int boxChanges = 0;
};

class Inspection : public testing::Test {
protected:
    // The path is the same for each bench of a test, so a second bench finds what the first one
    // remembered, as a restarted program would.
    std::unique_ptr<Bench> NewBench() { return std::make_unique<Bench>(folder.Path("settings.ini")); }

    TempFolder folder;
};

// The two ways in: Open runs the whole command with its file dialog, Parse sets a path and reads
// the file.
enum class Entry { Open, Parse };

// Changes the bytes after the package is built, so a test can make files whose parts contradict
// each other, such as a size that runs past the end.
std::vector<uint8_t> Patched(const pack::PackageSpec& spec, const std::function<void(std::vector<uint8_t>&)>& patch)
{
    pack::Built built = pack::BuildFirmwarePackage(spec);
    EXPECT_TRUE(built) << built.error;
    patch(built.bytes);
    return built.bytes;
}

// Starts from a fresh FullSpec each time, so a change made for one row does not reach another.
pack::PackageSpec With(const std::function<void(pack::PackageSpec&)>& change)
{
    pack::PackageSpec spec = FullSpec();
    change(spec);
    return spec;
}

// Byte offsets of a FullSpec package.
const BlockOffsets kAt = pack::BuildFirmwarePackage(FullSpec()).offsets;

// The rows using this mark the edges of the date check: 20141231 passes and 20131231 does not, and
// April 31 passes because the day is not held against its month. The word 0xFFED2979 is -1234567
// as a signed number, eight characters long, so it counts as a bad date. The seven digits of
// 2019052 make the whole file refused.
std::vector<uint8_t> FullWithDate(uint32_t date)
{
    return Build(With([date](auto& s) { s.db->dateWord = date; }));
}

TEST_F(Inspection, FilesAndWhatTheyShow)
{
    const std::vector<uint8_t> full = Build(FullSpec());
    const std::vector<uint8_t> gpsTag = Build(With([](auto& s) { s.gps->tag = "SUX"; }));
    // The GPS size is stored low byte first from offset 8, so byte 11 is its top byte, which a
    // 24-bit reading leaves out.
    const std::vector<uint8_t> gpsByte11 = Patched(FullSpec(), [](auto& b) { b[11] = 1; });
    // The inspection reads the sound size at the end of the extension, the
    // download at offset 20.
    const std::vector<uint8_t> soundSizesDiffer =
        Patched(With([](auto& s) { s.extensionLength = 16; }), [](auto& b) { PatchLe32(b, 20, 1024); });
    const Shown badDate{"KZT5", "012.", "007.", "123", ",---"};
    // A file with nothing but a database has no images to read a model or versions from, so the
    // model stays blank and the versions are zeros.
    const Shown dbOnly{"", "000.", "000.", "000", ",2020/01/15"};
    pack::PackageSpec endsInDatabase = With([](auto& s) { s.db->dateWord = 20200115; });
    endsInDatabase.tail = std::vector<uint8_t>();

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        Entry entry;
        Shown shown;
        // How many times the "not correct" message must appear. One file can cause several, and a
        // message alone does not mean that the file was refused.
        int messages;
        // Whether the path and name end up in the settings. That takes an accepted file and the
        // Open command; the rows that just parse expect nothing there.
        bool remembered;
    } rows[] = {
        {"full package, Open", full, Entry::Open, kFull, 0, true},
        {"full package, parse", full, Entry::Parse, kFull, 0, false},
        {"database-only file", pack::BuildDatabaseOnly({{1, 2, 3, 4}, 5, 20200115}).bytes, Entry::Open, dbOnly, 0,
         true},
        {"package ending in its database block",
         Build(endsInDatabase),
         Entry::Open,
         {"KZT5", "012.", "007.", "123", ",2020/01/15"},
         0,
         true},
        {"no database",
         Build(With([](auto& s) { s.db.reset(); })),
         Entry::Open,
         {"KZT5", "012.", "007.", "123", ",000"},
         0,
         true},
        {"no images",
         Build(With([](auto& s) {
             // With no image left there is no trailer to give a model, so that control is blank,
             // while the date is still found.
             s.ui.reset();
             s.rd.reset();
             s.gps.reset();
         })),
         Entry::Open,
         {"", "000.", "000.", "000", ",2019/05/21"},
         0,
         true},
        {"versions 1023",
         Build(With([](auto& s) { s.ui->version = s.rd->version = s.gps->version = 1023; })),
         Entry::Parse,
         {"KZT5", "1023.", "1023.", "1023", ",2019/05/21"},
         0,
         false},
        {"KZT3",
         Build(With([](auto& s) {
             // Model code 1 is shown as "KZT3"; FullSpec's code 3 is shown as "KZT5".
             s.model = 1;
             s.gps.reset();
         })),
         Entry::Open,
         {"KZT3", "012.", "007.", "000", ",2019/05/21"},
         0,
         true},
        {"GPS tag not SUB, Open", gpsTag, Entry::Open, kFull, 1, true},
        {"GPS tag not SUB, parse", gpsTag, Entry::Parse, kRejected, 1, false},
        // The Open command reads the GPS size from 24 bits, the download from
        // 32: they would place the parts after it apart, and the file is refused.
        {"GPS byte 11 set, Open", gpsByte11, Entry::Open, kRejected, 1, false},
        {"GPS byte 11 set, parse", gpsByte11, Entry::Parse, kRejected, 1, false},
        {"extension length 16", Build(With([](auto& s) { s.extensionLength = 16; })), Entry::Open, kFull, 0, true},
        {"extension length 16, sound sizes differ", soundSizesDiffer, Entry::Open, kRejected, 1, false},
        {"extension length 16, sound sizes differ, parse", soundSizesDiffer, Entry::Parse, kRejected, 1, false},
        {"year 2013", FullWithDate(20131231), Entry::Open, badDate, 1, true},
        {"year 2115", FullWithDate(21150101), Entry::Parse, badDate, 1, false},
        {"month 0", FullWithDate(20190021), Entry::Open, badDate, 1, true},
        {"month 13", FullWithDate(20191321), Entry::Open, badDate, 1, true},
        {"day 0", FullWithDate(20190500), Entry::Open, badDate, 1, true},
        {"day 32", FullWithDate(20190532), Entry::Open, badDate, 1, true},
        {"2014, December 31",
         FullWithDate(20141231),
         Entry::Open,
         {"KZT5", "012.", "007.", "123", ",2014/12/31"},
         0,
         true},
        {"April 31", FullWithDate(20190431), Entry::Open, {"KZT5", "012.", "007.", "123", ",2019/04/31"}, 0, true},
        {"date of 7 digits", FullWithDate(2019052), Entry::Open, kRejected, 1, false},
        {"negative date word of 8 characters", FullWithDate(0xFFED2979), Entry::Open, badDate, 1, true},
        {"three messages", Build(With([](auto& s) {
             // Under Open, the GPS tag or the year alone gives one message and the file is kept,
             // while the UI tag gets it refused. Together each one adds its own message, three in
             // all, and the file is refused.
             s.gps->tag = "SUX";
             s.ui->tag = "MAX";
             s.db->dateWord = 20130101;
         })),
         Entry::Open, kRejected, 3, false},
        {"no LRDB", Patched(FullSpec(), [](auto& b) { PatchText(b, b.size() - 8, "LRDX"); }), Entry::Open, kRejected, 1,
         false},
        {"UI tag not MAI", Build(With([](auto& s) { s.ui->tag = "MAX"; })), Entry::Open, kRejected, 1, false},
        {"RD tag not RDM", Build(With([](auto& s) { s.rd->tag = "RDX"; })), Entry::Parse, kRejected, 1, false},
        {"RD version 0",
         Patched(FullSpec(),
                 [](auto& b) {
                     // The version takes ten bits: this byte and the two lowest bits of the next.
                     // The mask 0xFC clears those two and keeps the other six. Ten bits also
                     // explain 1023 as the highest version among the rows.
                     b[kAt.rdTrailer] = 0;
                     b[kAt.rdTrailer + 1] &= 0xFC;
                 }),
         Entry::Open, kRejected, 1, false},
        {"UI marker missing", Patched(FullSpec(), [](auto& b) { PatchText(b, kAt.uiTrailer + 2, "MXFX"); }),
         Entry::Open, kRejected, 1, false},
        {"UI section beyond the end", Patched(FullSpec(), [](auto& b) { b[0] = b[1] = b[2] = 0xFF; }), Entry::Open,
         kRejected, 1, false},
        {"flag 1 without SNDD",
         Patched(With([](auto& s) {
                     s.ui.reset();
                     s.gps.reset();
                     s.sound.reset();
                 }),
                 [](auto& b) { b[3] = 1; }),
         Entry::Open, kRejected, 1, false},
        {"sound size below 12", Patched(FullSpec(), [](auto& b) { PatchLe32(b, 20, 5); }), Entry::Open, kRejected, 1,
         false},
        {"extension length wraps H below 4", Patched(FullSpec(), [](auto& b) { b[16] = 245; }), Entry::Open, kRejected,
         1, false},
        {"three bytes", {'L', 'R', 'D'}, Entry::Open, kRejected, 1, false},
        {"empty file", {}, Entry::Parse, kRejected, 1, false},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        const std::string name = "row" + std::to_string(i) + ".bin";
        const std::string path = folder.Write(name, row.bytes);
        // Settings left by an earlier row would make a file look remembered. Removing a file that
        // does not exist is not an error, so the first row passes here too.
        std::filesystem::remove(folder.Path("settings.ini"));
        auto bench = NewBench();
        if (row.entry == Entry::Open)
            bench->Open(path);
        else
            bench->Parse(path);
        EXPECT_EQ(bench->Texts(), row.shown);
        // Builds a list with the expected number of copies, so the count and the text are checked
        // at once; zero gives an empty list.
        EXPECT_EQ(bench->wnd.messages, std::vector<std::string>(row.messages, kNotCorrect));
        EXPECT_EQ(bench->Setting("FILE_PATH"), row.remembered ? path : kNone);
        EXPECT_EQ(bench->Setting("FILE_NAME"), row.remembered ? name : kNone);
        // The file must be closed again after either way in, whether it was accepted or refused.
        EXPECT_FALSE(bench->dlg.HoldsPackageFile());
        // The Open command puts the name into the field and the box even if the file is then
        // refused. A bare parse leaves both alone, so they are not checked for it.
        if (row.entry == Entry::Open) {
            EXPECT_EQ(bench->dlg.FileName(), name);
            EXPECT_EQ(bench->wnd.Text(IDC_FILE_NAME), name);
        }
    }
}

TEST_F(Inspection, FieldsOfAFullPackage)
{
    const std::string path = folder.Write("full.bin", Build(FullSpec()));
    // Both ways in must store the same fields, apart from the GPS size.
    for (Entry entry : {Entry::Open, Entry::Parse}) {
        auto bench = NewBench();
        entry == Entry::Open ? bench->Open(path) : bench->Parse(path);
        const CTesselDlg& d = bench->dlg;
        EXPECT_EQ(d.Package().fields.firmwarePackage, 1);
        EXPECT_EQ(d.Package().fields.model, 3);
        EXPECT_EQ(d.Package().sizes.ui, 1000u);
        EXPECT_EQ(d.Package().sizes.rd, 1024u);
        // Only the Open command turns the GPS size into the section length.
        EXPECT_EQ(d.Package().sizes.gps, entry == Entry::Open ? 1033u : 600u);
        EXPECT_EQ(d.Package().sizes.headerLength, 24);
        EXPECT_EQ(d.Package().sizes.sound, 2048u);
        EXPECT_EQ(d.Package().sizes.database, 268u);
        // The stored versions are plain numbers as text; the padding and the dot are added for
        // display.
        EXPECT_EQ(d.Package().fields.ui, "12");
        EXPECT_EQ(d.Package().fields.rd, "7");
        EXPECT_EQ(d.Package().fields.gps, "123");
        EXPECT_EQ(d.Package().fields.sound, "3");
        EXPECT_EQ(d.Package().fields.dbDate, "20190521");
        EXPECT_EQ(d.FilePath(), path);
    }
}

TEST_F(Inspection, DatabaseOnlyFields)
{
    const std::vector<uint8_t> bytes = pack::BuildDatabaseOnly({pack::RandomBytes(1000, 1), 5, 20200115}).bytes;
    auto bench = NewBench();
    // The full package goes first so that its values are in place. The checks below then show
    // which of them a database-only file overwrites and which it leaves.
    bench->Open(folder.Write("full.bin", Build(FullSpec()))); // header length 24, sound 2048
    bench->Open(folder.Write("db.bin", bytes));
    EXPECT_FALSE(bench->dlg.Package().fields.firmwarePackage);
    // Without a header around it, the whole file counts as the database.
    EXPECT_EQ(bench->dlg.Package().sizes.database, bytes.size());
    EXPECT_EQ(bench->dlg.Package().sizes.sound, 0u);
    EXPECT_EQ(bench->dlg.Package().sizes.ui + bench->dlg.Package().sizes.rd + bench->dlg.Package().sizes.gps, 0u);
    EXPECT_EQ(bench->dlg.Package().sizes.headerLength, 24) << "not written for a database-only file";
    EXPECT_EQ(bench->dlg.Package().fields.dbDate, "20200115");
}

// Start Download (1002): the Open command enables it for an RD or GPS
// version, the file-name box's parse for the UI version too.
TEST_F(Inspection, StartDownloadEnabling)
{
    const std::string uiOnly = folder.Write("ui.bin", Build(With([](auto& s) {
                                                s.rd.reset();
                                                s.gps.reset();
                                            })));
    const std::string full = folder.Write("full.bin", Build(FullSpec()));
    const std::string rejected = folder.Write("bad.bin", {1, 2});
    const struct {
        const char* name;
        // A reference, so the strings above must outlive the table; as locals of the same test
        // they do.
        const std::string& path;
        Entry entry;
        bool enabled;
    } rows[] = {
        {"UI only, Open", uiOnly, Entry::Open, false},
        {"UI only, parse", uiOnly, Entry::Parse, true},
        {"full, Open", full, Entry::Open, true},
        {"rejected, parse", rejected, Entry::Parse, false},
    };
    for (const auto& row : rows) {
        auto bench = NewBench();
        // Starts from a disabled button, so finding it enabled afterwards must be the work of the
        // inspection.
        bench->wnd.enabled[IDC_START_DOWNLOAD] = false;
        row.entry == Entry::Open ? bench->Open(row.path) : bench->Parse(row.path);
        EXPECT_EQ(bench->wnd.IsEnabled(IDC_START_DOWNLOAD), row.enabled) << row.name;
    }
    // The inspection never disables it.
    auto bench = NewBench();
    // A new bench is needed because the button has to be enabled beforehand; the rows above switch
    // it off first.
    bench->Parse(rejected);
    EXPECT_TRUE(bench->wnd.IsEnabled(IDC_START_DOWNLOAD));
}

// Open with a new name: the box changes, its parse finds the file held open
// and changes nothing; the display is the Open command's own.
TEST_F(Inspection, NestedParseChangesNothing)
{
    const std::string path = folder.Write("new.bin", Build(FullSpec()));
    auto bench = NewBench();
    // Written straight into the stored texts and not through the window's setter, so this step
    // raises no notification and the count below starts at zero.
    bench->wnd.texts[IDC_FILE_NAME] = "old.bin";
    bench->Open(path);
    EXPECT_EQ(bench->boxChanges, 1);
    EXPECT_EQ(bench->Texts(), kFull);
    // A nested parse that went through would have written each control a second time.
    for (int id : {IDC_PKG_MODEL, IDC_PKG_UI_VER, IDC_PKG_RD_VER, IDC_PKG_GPS_VER, IDC_PKG_DB_DATE})
        EXPECT_EQ(bench->wnd.TextsOf(id).size(), 1u) << "control " << id << " set by one parse only";
    // The section length that the Open command stores; a parse alone would give 600.
    EXPECT_EQ(bench->dlg.Package().sizes.gps, 1033u);
    EXPECT_TRUE(bench->wnd.messages.empty());
    EXPECT_EQ(bench->Setting("FILE_PATH"), path);
}

// The same name from another folder: the box does not change, no nested
// parse, and the Open command's parse shows the new file.
TEST_F(Inspection, SameNameFromAnotherFolder)
{
    std::filesystem::create_directories(folder.Path("a"));
    std::filesystem::create_directories(folder.Path("b"));
    const std::string first = folder.Write("a/p.bin", Build(FullSpec()));
    // The other UI version tells the two files apart, since their names are equal.
    const std::string second = folder.Write("b/p.bin", Build(With([](auto& s) { s.ui->version = 99; })));
    auto bench = NewBench();
    bench->Open(first);
    bench->Open(second);
    // The second Open puts in the text that is already there, which raises no notification. The
    // new version must therefore come from the command's own parse.
    EXPECT_EQ(bench->boxChanges, 1);
    EXPECT_EQ(bench->wnd.Text(IDC_PKG_UI_VER), "099.");
    EXPECT_EQ(bench->Setting("FILE_PATH"), second);
    EXPECT_EQ(bench->Setting("FILE_NAME"), "p.bin");
}

TEST_F(Inspection, FileNamePartOfWindowsPath)
{
    std::filesystem::create_directories(folder.Path("dir"));
    const std::string path = folder.Write("dir/with space.bin", Build(FullSpec()));
    // Where the slash separates folders, a backslash is an ordinary character, so this is a file
    // directly in the test's folder and not one inside "dir".
    const std::string windowsStyle = folder.Path("dir\\name.bin");
    folder.Write("dir\\name.bin", Build(FullSpec())); // one file whose name holds a backslash
    auto bench = NewBench();
    bench->Open(path);
    EXPECT_EQ(bench->dlg.FileName(), "with space.bin");
    bench->Open(windowsStyle);
    // The name is cut at a backslash as well as at a slash, whatever the file system makes of it.
    EXPECT_EQ(bench->dlg.FileName(), "name.bin");
}

// Cancel changes nothing; a file that cannot be opened changes only the path
// and name fields, without a message.
TEST_F(Inspection, CancelAndFailedOpen)
{
    const std::string path = folder.Write("p.bin", Build(FullSpec()));
    auto bench = NewBench();
    bench->Open(path);
    // Taken after the first Open, so that just the events of the two later ones are counted.
    const auto eventsBefore = bench->wnd.events.size();

    bench->Open("");
    EXPECT_EQ(bench->dlg.FilePath(), path);

    const std::string missing = folder.Path("missing.bin");
    bench->Open(missing);
    EXPECT_EQ(bench->dlg.FilePath(), missing);
    EXPECT_EQ(bench->dlg.FileName(), "missing.bin");
    // The box still shows the old name although the name field has changed, so the box is not
    // written until the file has been opened.
    EXPECT_EQ(bench->wnd.Text(IDC_FILE_NAME), "p.bin");
    EXPECT_EQ(bench->Texts(), kFull);
    EXPECT_TRUE(bench->wnd.messages.empty());
    // The settings still name the last package that could be read, not the missing one.
    EXPECT_EQ(bench->Setting("FILE_PATH"), path);
    // Only the two file-open dialogs happened.
    EXPECT_EQ(bench->wnd.events.size(), eventsBefore + 2);
}

// A file that is refused remembers nothing and leaves the fields of the
// earlier package: too short for the kind test, or unopenable.
TEST_F(Inspection, ShortFileKeepsEarlierFields)
{
    auto bench = NewBench();
    bench->Open(folder.Write("p.bin", Build(FullSpec())));
    bench->Open(folder.Write("short.bin", {1, 2, 3}));
    EXPECT_EQ(bench->wnd.messages, std::vector<std::string>{kNotCorrect});
    // The display and the stored fields part ways here: the controls show the refusal, while the
    // checks below still find the first package's values.
    EXPECT_EQ(bench->Texts(), kRejected);
    EXPECT_EQ(bench->dlg.Package().sizes.ui, 1000u);
    EXPECT_EQ(bench->dlg.Package().fields.firmwarePackage, 1);
    EXPECT_EQ(bench->dlg.Package().fields.ui, "12");
    // The next start would offer the last accepted package and not the refused one.
    EXPECT_EQ(bench->Setting("FILE_NAME"), "p.bin");
    EXPECT_FALSE(bench->dlg.HoldsPackageFile());
}

// Fields a parse does not write keep the earlier package's values.
TEST_F(Inspection, UnwrittenFieldsKeepEarlierValues)
{
    auto bench = NewBench();
    bench->Open(folder.Write("p.bin", Build(FullSpec())));
    // Model code 2 is stored but not shown; no RD, GPS or sound.
    bench->Open(folder.Write("q.bin", Build(With([](auto& s) {
                                 s.model = 2;
                                 s.ui->version = 40;
                                 s.rd.reset();
                                 s.gps.reset();
                                 s.sound.reset();
                             }))));
    // The code is stored although it has no name to show, so the control keeps the text of the
    // package before.
    EXPECT_EQ(bench->dlg.Package().fields.model, 2);
    EXPECT_EQ(bench->wnd.Text(IDC_PKG_MODEL), "KZT5");
    EXPECT_EQ(bench->dlg.Package().fields.ui, "40");
    // Parts that are missing do not clear their version texts, so these three still belong to
    // p.bin. The sound size checked below is written for each package and drops to zero.
    EXPECT_EQ(bench->dlg.Package().fields.rd, "7");
    EXPECT_EQ(bench->dlg.Package().fields.gps, "123");
    EXPECT_EQ(bench->dlg.Package().fields.sound, "3");
    EXPECT_EQ(bench->dlg.Package().sizes.sound, 0u);
    // A package whose UI trailer lacks "MXFW" keeps the earlier model code.
    bench->Open(folder.Write("r.bin", Patched(FullSpec(), [](auto& b) { PatchText(b, kAt.uiTrailer + 2, "XXXX"); })));
    // The patched package carries code 3, so the 2 left by q.bin shows that nothing was read from
    // its UI trailer.
    EXPECT_EQ(bench->dlg.Package().fields.model, 2);
}

// A trailer beyond the end of the file reads no bytes: the trailer buffer
// still holds the previous trailer, whose version is shown.
TEST_F(Inspection, TrailerBeyondTheEndRepeatsTheLastOne)
{
    // Only the UI part stays, so its trailer is the last one read when the RD step comes.
    pack::PackageSpec uiOnly = With([](auto& s) {
        s.rd.reset();
        s.gps.reset();
        s.sound.reset();
        s.db.reset();
    });
    auto bench = NewBench();
    bench->Parse(folder.Write("rd.bin", Patched(uiOnly, [](auto& b) { PatchLe32(b, 4, 100000); })));
    // The RD size of 100000 points far past the end, so the RD step finds the UI trailer again and
    // shows its version 12. The tag is then wrong and the refusal replaces the text.
    EXPECT_EQ(bench->wnd.TextsOf(IDC_PKG_RD_VER), (std::vector<std::string>{"012.", "___."}));
    EXPECT_EQ(bench->dlg.Package().fields.rd, "12");

    // The GPS step repeats the RD trailer, whose tag "RDM" is not "SUB": the
    // parse rejects the file, the Open command warns and keeps it.
    const std::string gps = folder.Write("gps.bin", Patched(FullSpec(), [](auto& b) { PatchLe32(b, 8, 0x00FFFFFF); }));
    // The size 0x00FFFFFF leaves byte 11 at zero, so the 24-bit and 32-bit readings agree. The
    // file is thus not refused for the reason tested with byte 11 set, but for what the huge size
    // leads to.
    bench = NewBench();
    bench->Parse(gps);
    // The "007" is the RD version, shown once in the GPS control before the refusal replaces it.
    EXPECT_EQ(bench->wnd.TextsOf(IDC_PKG_GPS_VER), (std::vector<std::string>{"007", "___"}));
    // The Open command warns of the tag, then refuses the file: its GPS
    // section runs past the end.
    bench = NewBench();
    bench->Open(gps);
    EXPECT_EQ(bench->wnd.TextsOf(IDC_PKG_GPS_VER), (std::vector<std::string>{"007", "___"}));
    EXPECT_EQ(bench->wnd.messages, (std::vector<std::string>{kNotCorrect, kNotCorrect}));
    EXPECT_EQ(bench->wnd.TextsOf(IDC_PKG_DB_DATE).front(), ",000") << "the database is looked for behind the GPS size";
}

// What Open remembers is shown again at the next start, when the remembered
// name is put into the box.
TEST_F(Inspection, RememberedPackageShownAtNextStart)
{
    const std::string path = folder.Write("p.bin", Build(FullSpec()));
    // This bench is gone at the end of the statement, so the settings file is all that the next
    // one can learn from.
    NewBench()->Open(path);

    auto next = NewBench();
    // The path must be set before the box, because the change of the box parses whatever path is
    // set at that moment.
    next->dlg.SetFilePath(next->Setting("FILE_PATH"));
    next->wnd.SetDlgItemText(IDC_FILE_NAME, next->Setting("FILE_NAME"));
    EXPECT_EQ(next->boxChanges, 1);
    EXPECT_EQ(next->Texts(), kFull);
    EXPECT_TRUE(next->wnd.messages.empty());

    // Nothing remembered: the blank path opens nothing and shows nothing.
    auto blank = NewBench();
    blank->dlg.SetFilePath(" ");
    // The box does change here and its parse runs, but the path cannot be opened. The single event
    // counted below is the setting of the text itself.
    blank->wnd.SetDlgItemText(IDC_FILE_NAME, " ");
    EXPECT_EQ(blank->wnd.events.size(), 1u);
}

// The file-open dialog is given the last package, remembered or chosen, to
// start in its folder.
TEST_F(Inspection, OpenStartsAtTheLastPackage)
{
    std::filesystem::create_directories(folder.Path("a"));
    std::filesystem::create_directories(folder.Path("b"));
    const std::string remembered = folder.Write("a/p.bin", Build(FullSpec()));
    const std::string chosen = folder.Write("b/q.bin", Build(FullSpec()));
    auto bench = NewBench();
    bench->dlg.SetFilePath(remembered);
    bench->Open(chosen);
    // Records the path handed to the file dialog as it opens, so it shows the package from before
    // the choice being made.
    EXPECT_EQ(bench->wnd.offeredPath, remembered);
    bench->Open(""); // cancelled
    // The cancelled dialog was offered the newly chosen file, and the cancel itself must not alter
    // what the next one gets.
    EXPECT_EQ(bench->wnd.offeredPath, chosen);
    bench->Open(remembered);
    // Still the old choice, since the new one is made after the dialog has opened; it turns up in
    // the next call.
    EXPECT_EQ(bench->wnd.offeredPath, chosen);
    bench->Open("");
    EXPECT_EQ(bench->wnd.offeredPath, remembered);
}

TEST_F(Inspection, NoSettingsPathWritesNothing)
{
    auto bench = NewBench();
    // Replaces the path that the bench's constructor has set. Showing the package must work as
    // before, and no settings file may appear.
    bench->dlg.SetSettingsPath({});
    bench->Open(folder.Write("p.bin", Build(FullSpec())));
    EXPECT_EQ(bench->Texts(), kFull);
    EXPECT_FALSE(std::filesystem::exists(folder.Path("settings.ini")));
}

} // namespace
