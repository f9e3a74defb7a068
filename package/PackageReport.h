#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package/PackageLayout.h"

class CPackageFile;

// The package inspection as a function of the open file: what it reads, what
// it decides and the messages its rules call for. It makes no window call and
// writes no settings; the dialog presents the report.

// The message box text of a rejected file, a GPS trailer tag other than "SUB"
// (Open command) and a database date that fails its test.
inline constexpr char kNotCorrectFileText[] = "It is not correct file.";

// How the two entries read a package.
struct InspectionRules {
    HeaderRules header;
    bool wrongGpsTagWarns;       // a GPS tag other than "SUB": message at once, file kept (else refused)
    bool gpsSizeAsSectionLength; // the reported GPS size is the GPS section length
};
// The Open command: GPS size 24-bit.
inline constexpr InspectionRules kOpenCommandInspection{kOpenCommandRules, true, true};
// The parse of the file-name box: GPS size 32-bit.
inline constexpr InspectionRules kParsePackageInspection{kParsePackageRules, false, false};

// What one section's trailer step found.
enum class SectionCheck : uint8_t {
    NotRead,     // a file shorter than 4 bytes: no section is looked at
    Absent,      // size 0
    NoMarker,    // no "MXFW": refused, nothing shown
    VersionZero, // refused, nothing shown (the UI model code is taken all the same)
    WrongTagRefused,
    WrongTagWarned, // GPS under the Open command: message at once, file kept
    Passed,
};

// What the database date step found.
enum class DateCheck : uint8_t {
    NotRead,            // a file shorter than 4 bytes
    NoDatabase,         // database size 0
    NoEndTag,           // no "LRDB" where the database ends: refused
    NotEightCharacters, // refused
    OutOfRange,         // message at once, ",---"; the verdict is kept
    Passed,
};

struct PackageVersion {
    uint16_t number = 0;
    std::string text; // "%d" of the number
};

struct SectionReport {
    SectionCheck check = SectionCheck::NotRead;
    std::optional<PackageVersion> version; // read from a trailer with "MXFW" and a version other than 0
};

// The sizes as the dialog's fields hold them after the inspection.
struct PackageSizes {
    uint32_t ui = 0, rd = 0;
    uint32_t gps = 0; // the GPS section length under the Open command
    uint32_t sound = 0;
    std::optional<uint8_t> headerLength; // H; not read for a database-only file
    uint32_t database = 0;               // N, or the file's length for a database-only file
};

struct PackageReport {
    PackageKind kind = PackageKind::TooShort;
    std::optional<PackageSizes> sizes; // none for a file shorter than 4 bytes
    std::optional<uint8_t> model;      // the UI trailer's model code, when that trailer holds "MXFW"
    SectionReport ui, rd, gps;
    std::optional<PackageVersion> sound; // when the sound section has room for its version record
    std::optional<std::string> dateText; // "%d" of the date word, once "LRDB" is found
    DateCheck date = DateCheck::NotRead;
    bool accepted = false;
    // A firmware package that declares no part at all (a file of zeros, say):
    // it is refused, there being nothing to download.
    bool empty = false;
    std::vector<std::string> messages; // the message boxes, in order
    // Every declared section or block that runs past the end of the file, and
    // every header field the Open command and the download read two ways; a
    // package with any of them is refused, before anything reaches a device.
    std::vector<std::string> warnings;
    // A 64-bit FNV-1a hash of every byte of the file as the inspection read
    // it, so that a run can tell bytes rewritten since then (an image changed
    // in place, its trailers as before); none for a file longer than any
    // package a device can take, which no run sends.
    std::optional<uint64_t> digest;

    bool DatePassed() const { return date == DateCheck::Passed; }
};

// The package's values as the dialog keeps them. An inspection writes only
// what it found, so a value of an earlier package stays where a new one has
// none (a package without sound keeps the sound version shown before).
struct PackageFields {
    bool firmwarePackage = false;
    uint8_t model = 0;
    std::string ui, rd, gps, sound, dbDate; // version texts ("%d"), the date's yyyymmdd text
    bool operator==(const PackageFields&) const = default;
};
// Writes what the report found into fields, as the dialog takes a report in.
void MergeReport(PackageFields& fields, const PackageReport& report);

// Inspects the open package file. The file stays open; its position is left
// where the reads put it.
PackageReport InspectPackage(CPackageFile& file, InspectionRules rules);
