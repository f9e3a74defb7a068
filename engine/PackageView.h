#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "package/PackageReport.h"

// A package inspection as every face shows it: the texts of the "Download
// File" group, the message boxes in between, and the values kept for the
// download.

// Where the inspection came from: the Open command, or a change of the
// file-name box (and a run that found its package changed).
enum class InspectionEntry : uint8_t { OpenCommand, FileNameBox };

enum class PackageText : uint8_t { Model, Ui, Rd, Gps, Db };

struct PackageViewStep {
    enum class Kind : uint8_t {
        Text,        // a text of the group changes to value
        Message,     // a message box with value
        EnableStart, // Start Download is enabled
    };
    Kind kind = Kind::Text;
    PackageText text = PackageText::Model;
    std::string value;
};

// What the window does with a report, in its order; the message boxes are
// the report's own, each where its check is shown.
std::vector<PackageViewStep> PackageViewSteps(const PackageReport& report, InspectionEntry entry);

// The group's texts, with the message boxes shown so far.
struct PackageGroup {
    std::string model, ui, rd, gps, db;
    std::vector<std::string> messages;

    void Show(const std::vector<PackageViewStep>& steps);
};

// The package as the last inspection found it, merged the way the dialog
// takes a report in: values and sizes the report has replace earlier ones;
// those it has not stay.
struct InspectedPackage {
    PackageFields fields;
    PackageSizes sizes;
    PackageReport report;
    InspectionRules rules = kParsePackageInspection;

    void Take(const PackageReport& newReport, InspectionRules newRules);
};
