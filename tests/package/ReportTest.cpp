#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "PackageTestFiles.h"
#include "package/PackageFile.h"
#include "package/PackageReport.h"
#include "support/RecordingWindow.h"
#include "ui/TesselDlg.h"

// InspectPackage on its own, without a window: the report's fields for the
// two entries' rules; the presentation shows the report's messages and no
// other; truncated blocks are named in the warnings.
namespace {

// Without a default label, compilers that check enum switches can point out an enumerator added
// later; until it has a case here it prints as "?".
const char* Name(SectionCheck check)
{
    switch (check) {
    case SectionCheck::NotRead: return "not read";
    case SectionCheck::Absent: return "absent";
    case SectionCheck::NoMarker: return "no marker";
    case SectionCheck::VersionZero: return "version 0";
    case SectionCheck::WrongTagRefused: return "wrong tag, refused";
    case SectionCheck::WrongTagWarned: return "wrong tag, warned";
    case SectionCheck::Passed: return "passed";
    }
    return "?";
}

const char* Name(DateCheck check)
{
    switch (check) {
    case DateCheck::NotRead: return "not read";
    case DateCheck::NoDatabase: return "no database";
    case DateCheck::NoEndTag: return "no LRDB";
    case DateCheck::NotEightCharacters: return "not 8 characters";
    case DateCheck::OutOfRange: return "out of range";
    case DateCheck::Passed: return "passed";
    }
    return "?";
}

template <typename T> std::string Text(const std::optional<T>& value)
{
    if (!value)
        return "-";
    std::ostringstream out;
    out << +*value;
    return out.str();
}

// Preferred over the template for versions. It also checks that the report's text is the plain
// decimal number, such as "12"; the zeros and the dot of "012." belong to the window.
std::string Text(const std::optional<PackageVersion>& version)
{
    if (!version)
        return "-";
    EXPECT_EQ(version->text, std::to_string(version->number));
    return version->text;
}

// The report on one line, for a table of expected reports.
std::string Describe(const PackageReport& r)
{
    std::ostringstream out;
    // Indexed by the numeric value of the kind, so the strings must stay in the order of the
    // enumerators, and a new kind needs one here.
    const char* kinds[] = {"firmware", "database-only", "too short"};
    out << kinds[static_cast<int>(r.kind)] << (r.accepted ? ", accepted" : ", refused") << ", messages "
        << r.messages.size() << ", model " << Text(r.model);
    // A file too short to inspect has no sizes at all. A database-only file has them, but without
    // a header length, which shows as "H -".
    if (r.sizes) {
        const PackageSizes& s = *r.sizes;
        out << ", sizes " << s.ui << "/" << s.rd << "/" << s.gps << "/" << s.sound << " H " << Text(s.headerLength)
            << " db " << s.database;
    } else {
        out << ", no sizes";
    }
    out << " | UI " << Name(r.ui.check) << " " << Text(r.ui.version) << " | RD " << Name(r.rd.check) << " "
        << Text(r.rd.version) << " | GPS " << Name(r.gps.check) << " " << Text(r.gps.version) << " | sound "
        << Text(r.sound) << " | date " << Name(r.date) << " " << r.dateText.value_or("-");
    return out.str();
}

PackageReport Inspect(const TempFolder& folder, const std::vector<uint8_t>& bytes, InspectionRules rules)
{
    // The file is a local object, so r.bin is released on return and the dialog can open it
    // afterwards despite the exclusive lock.
    CPackageFile file;
    EXPECT_TRUE(file.Open(folder.Write("r.bin", bytes)));
    return InspectPackage(file, rules);
}

// Takes a plain function pointer, which a lambda converts to only if it captures nothing. Each
// call changes a fresh FullSpec, so rows cannot affect each other.
pack::PackageSpec With(void (*change)(pack::PackageSpec&))
{
    pack::PackageSpec spec = FullSpec();
    change(spec);
    return spec;
}

// bytes is a copy, so one built package can serve several rows with different patches.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, void (*patch)(std::vector<uint8_t>&))
{
    patch(bytes);
    return bytes;
}

// Block positions in the FullSpec package. At namespace scope the lambdas can use them without a
// capture. They hold only while the block sizes are those of FullSpec: another tag, date or model
// moves nothing, but the row without images has to count back from the end of the file.
const BlockOffsets kAt = pack::BuildFirmwarePackage(FullSpec()).offsets;
const std::string kFullSections = " | UI passed 12 | RD passed 7 | GPS passed 123 | sound 3";

// openCommand selects both the inspection rules and the way the dialog is driven, so the two
// always match.
struct ReportRow {
    const char* name;
    std::vector<uint8_t> bytes;
    bool openCommand;
    std::string report;
};

std::vector<ReportRow> ReportRows()
{
    const std::vector<uint8_t> full = Build(FullSpec());
    const std::vector<uint8_t> gpsTag = Build(With([](auto& s) { s.gps->tag = "SUX"; }));
    pack::PackageSpec endsInDatabase = FullSpec();
    endsInDatabase.tail = std::vector<uint8_t>();
    const std::vector<uint8_t> dbOnly = pack::BuildDatabaseOnly({pack::RandomBytes(1000, 1), 5, 20200115}).bytes;
    return {
        {"full package, Open", full, true,
         "firmware, accepted, messages 0, model 3, sizes 1000/1024/1033/2048 H 24 db 268" + kFullSections +
             " | date passed 20190521"},
        {"full package, parse", full, false,
         "firmware, accepted, messages 0, model 3, sizes 1000/1024/600/2048 H 24 db 268" + kFullSections +
             " | date passed 20190521"},
        {"GPS byte 11 set, parse", Patched(full, [](auto& b) { b[11] = 1; }), false,
         "firmware, refused, messages 1, model 3, sizes 1000/1024/16777816/2048 H 24 db 0 | UI passed 12 | RD "
         "passed 7 | GPS wrong tag, refused 7 | sound 23644 | date no database -"},
        {"database-only file", dbOnly, true,
         "database-only, accepted, messages 0, model -, sizes 0/0/0/0 H - db 1012 | UI absent - | RD absent - | GPS "
         "absent - | sound - | date passed 20200115"},
        {"package ending in its database block", Build(endsInDatabase), false,
         "firmware, accepted, messages 0, model 3, sizes 1000/1024/600/2048 H 24 db 268" + kFullSections +
             " | date passed 20190521"},
        {"three bytes",
         {'L', 'R', 'D'},
         true,
         "too short, refused, messages 1, model -, no sizes | UI not read - | RD not read - | GPS not read - | "
         "sound - | date not read -"},
        {"GPS tag not SUB, Open", gpsTag, true,
         "firmware, accepted, messages 1, model 3, sizes 1000/1024/1033/2048 H 24 db 268 | UI passed 12 | RD passed "
         "7 | GPS wrong tag, warned 123 | sound 3 | date passed 20190521"},
        {"GPS tag not SUB, parse", gpsTag, false,
         "firmware, refused, messages 1, model 3, sizes 1000/1024/600/2048 H 24 db 268 | UI passed 12 | RD passed 7 "
         "| GPS wrong tag, refused 123 | sound 3 | date passed 20190521"},
        {"year 2013", Build(With([](auto& s) { s.db->dateWord = 20131231; })), true,
         "firmware, accepted, messages 1, model 3, sizes 1000/1024/1033/2048 H 24 db 268" + kFullSections +
             " | date out of range 20131231"},
        {"date of 7 digits", Build(With([](auto& s) { s.db->dateWord = 2019052; })), false,
         "firmware, refused, messages 1, model 3, sizes 1000/1024/600/2048 H 24 db 268" + kFullSections +
             " | date not 8 characters 2019052"},
        {"UI version 0, model 1",
         Patched(Build(With([](auto& s) { s.model = 1; })),
                 [](auto& b) { b[kAt.uiTrailer] = 0, b[kAt.uiTrailer + 1] &= 0xFC; }),
         true,
         "firmware, refused, messages 1, model 1, sizes 1000/1024/1033/2048 H 24 db 268 | UI version 0 - | RD "
         "passed 7 | GPS passed 123 | sound 3 | date passed 20190521"},
        {"UI marker missing", Patched(full, [](auto& b) { PatchText(b, kAt.uiTrailer + 2, "MXFX"); }), true,
         "firmware, refused, messages 1, model -, sizes 1000/1024/1033/2048 H 24 db 268 | UI no marker - | RD "
         "passed 7 | GPS passed 123 | sound 3 | date passed 20190521"},
        {"no LRDB, no images",
         Patched(Build(With([](auto& s) { s.ui.reset(), s.rd.reset(), s.gps.reset(); })),
                 [](auto& b) { PatchText(b, b.size() - 8, "LRDX"); }),
         false,
         "firmware, refused, messages 1, model -, sizes 0/0/0/2048 H 24 db 268 | UI absent - | RD absent - | GPS "
         "absent - | sound 3 | date no LRDB -"},
        {"sound size below 12", Patched(full, [](auto& b) { PatchLe32(b, 20, 5); }), false,
         "firmware, refused, messages 1, model 3, sizes 1000/1024/600/5 H 24 db 0" +
             std::string(" | UI passed 12 | "
                         "RD passed 7 | GPS passed 123 | sound - | date no database -")},
        // The RD size pads to 2^32: the trailer is looked for 4 GiB on, past
        // the end, and not in the image, which holds a good RD trailer. The
        // buffer keeps the UI trailer, whose tag is not "RDM".
        {"RD size padding to 2^32",
         Patched(Build([] {
                     pack::PackageSpec s;
                     s.ui = pack::Image{pack::RandomBytes(100, 1), 3};
                     s.rd = pack::Image{{0x05, 0x0C, 'M', 'X', 'F', 'W', 'R', 'D', 'M'}, 4};
                     return s;
                 }()),
                 [](auto& b) { PatchLe32(b, 4, 0xFFFFFE00); }),
         false,
         "firmware, refused, messages 1, model 3, sizes 100/4294966784/0/0 H 12 db 0 | UI passed 3 | RD wrong tag, "
         "refused 3 | GPS absent - | sound - | date no database -"},
    };
}

// The dialog with the box's change notification wired to the parse.
struct Dialog : ICommandTarget {
    Dialog() { wnd.SetCommandTarget(this); }
    // Runs before the members are destroyed, so the window no longer points at this object while
    // dlg and wnd go away.
    ~Dialog() override { wnd.SetCommandTarget(nullptr); }
    void OnCommand(int id, int code) override
    {
        if (id == IDC_FILE_NAME && code == EN_CHANGE)
            dlg.OnEnChangeFileName();
    }
    // Must stay above dlg, which is constructed with a reference to it; members are built in this
    // order and destroyed in reverse.
    RecordingWindow wnd;
    CTesselDlg dlg{wnd};
};

TEST(PackageReport, FieldsForBothEntries)
{
    TempFolder folder;
    for (const ReportRow& row : ReportRows()) {
        SCOPED_TRACE(row.name);
        const InspectionRules rules = row.openCommand ? kOpenCommandInspection : kParsePackageInspection;
        const PackageReport report = Inspect(folder, row.bytes, rules);
        EXPECT_EQ(Describe(report), row.report);
        // Every message is the same text, so Describe needs to print only their number.
        EXPECT_EQ(report.messages, std::vector<std::string>(report.messages.size(), kNotCorrectFileText));

        // The dialog shows exactly the report's messages.
        Dialog d;
        const std::string path = folder.Write("r.bin", row.bytes);
        if (row.openCommand) {
            d.wnd.fileToChoose = path;
            d.dlg.OnBnClickedOpen();
        } else {
            d.dlg.SetFilePath(path);
            d.dlg.ParsePackage();
        }
        // The lists must be equal, so a message raised a second time, for instance through the
        // box's change notification during Open, would fail here.
        EXPECT_EQ(d.wnd.messages, report.messages);
        EXPECT_EQ(d.wnd.Text(IDC_PKG_UI_VER) != "___.", report.accepted);
    }
}

TEST(PackageReport, FileStaysOpen)
{
    TempFolder folder;
    CPackageFile file;
    ASSERT_TRUE(file.Open(folder.Write("full.bin", Build(FullSpec()))));
    // The inspection borrows the file: closing it is left to the caller.
    InspectPackage(file, kOpenCommandInspection);
    EXPECT_TRUE(file.IsOpen());
}

TEST(PackageReport, WarningsNameWhatCannotBeSent)
{
    const std::vector<uint8_t> full = Build(FullSpec());
    const uint64_t length = full.size();
    const auto past = [](const std::string& block, uint64_t declared, uint64_t offset, uint64_t fileLength) {
        return block + " runs past the end of the file (declares " + std::to_string(declared) + " bytes at offset " +
               std::to_string(offset) + ", file has " + std::to_string(fileLength) + ")";
    };
    const std::vector<uint8_t> cutInRd(full.begin(), full.begin() + kAt.rdImage + 100);
    const std::vector<uint8_t> extension16 = Build(With([](auto& s) { s.extensionLength = 16; }));
    const uint64_t gps32 = 600 + (1u << 24);
    const uint64_t soundAt32 = kAt.gpsImage + SectionLength(static_cast<uint32_t>(gps32));
    const uint64_t cut = cutInRd.size();
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted; // as without the warnings
        std::vector<std::string> warnings;
    } rows[] = {
        {"whole package", full, true, {}},
        {"database-only file", pack::BuildDatabaseOnly({pack::RandomBytes(100, 1), 5, 20200115}).bytes, true, {}},
        {"database size 1 MiB",
         Patched(full, [](auto& b) { PatchLe32(b, kAt.databaseHeader + 8, 1048576); }),
         false,
         {past("database block", 1048576, kAt.databaseHeader, length)}},
        {"database block ends one byte late",
         Patched(full, [](auto& b) { PatchLe32(b, kAt.databaseHeader + 8, 268 + 5); }),
         false,
         {past("database block", 273, kAt.databaseHeader, length)}},
        {"database block ends at the end",
         Patched(full, [](auto& b) { PatchLe32(b, kAt.databaseHeader + 8, 272); }),
         false,
         {}},
        {"cut in the RD section",
         cutInRd,
         false,
         {past("RD section", 1024, kAt.rdImage, cut), past("GPS section", 600, kAt.gpsImage, cut),
          past("sound section", 2048, kAt.sound, cut)}},
        {"UI size beyond the end",
         Patched(full, [](auto& b) { b[0] = b[1] = b[2] = 0xFF; }),
         false,
         {past("UI section", 0xFFFFFF, 24, length), past("RD section", 1024, 24 + SectionLength(0xFFFFFF), length),
          past("GPS section", 600, 24 + SectionLength(0xFFFFFF) + 1545, length),
          past("sound section", 2048, 24 + SectionLength(0xFFFFFF) + 1545 + 1033, length)}},
        // Header fields the Open command and the download read two ways.
        {"GPS byte 11 set",
         Patched(full, [](auto& b) { b[11] = 1; }),
         false,
         {past("GPS section", gps32, kAt.gpsImage, length), past("sound section", 2048, soundAt32, length),
          "GPS size reads 600 from header bytes 8-10 and " + std::to_string(gps32) +
              " from bytes 8-11 (header byte 11 is not 0)"}},
        {"extension length 16, sound sizes alike", extension16, true, {}},
        {"extension length 16, sound sizes differ",
         Patched(extension16, [](auto& b) { PatchLe32(b, 20, 1024); }),
         false,
         {"sound size reads 2048 at offset 24 (the end of the sound extension) and 1024 at offset 20 (extension "
          "length 16, not 12)"}},
    };
    TempFolder folder;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PackageReport report = Inspect(folder, row.bytes, kParsePackageInspection);
        EXPECT_EQ(report.warnings, row.warnings);
        EXPECT_EQ(report.accepted, row.accepted);
    }
}

} // namespace
