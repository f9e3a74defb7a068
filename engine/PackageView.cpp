/*
 * Turns a package report into an ordered list of steps for the window, and folds steps or reports
 * into the state kept between inspections. A StepWriter serves one report: it goes through UI, RD,
 * GPS and the date, then adds the dashes for a rejected package. The report's message boxes are
 * taken through one running index, so the order of the checks here has to match the order in which
 * the report lists its messages.
 */
#include "engine/PackageView.h"

#include "package/DeviceModels.h"

namespace {

struct SectionView {
    PackageText text;
    bool withDot;
    bool showsModel;    // UI: the model is shown
    bool enablesOnOpen; // the Open command enables Start Download for RD and GPS only
};

const SectionView kUiView{PackageText::Ui, true, true, false};
const SectionView kRdView{PackageText::Rd, true, false, true};
const SectionView kGpsView{PackageText::Gps, false, false, true};

class StepWriter {
public:
    StepWriter(const PackageReport& report, InspectionEntry entry) : m_report(report), m_entry(entry) {}

    std::vector<PackageViewStep> Steps()
    {
        if (m_report.kind != PackageKind::TooShort)
            ShowSections();
        if (!m_report.accepted) {
            // These texts come after those of the sections, and Show lets the last text win, so a
            // rejected package ends with dashes whatever its sections wrote before.
            ReportMessage();
            Text(PackageText::Model, "___");
            Text(PackageText::Ui, "___.");
            Text(PackageText::Rd, "___.");
            Text(PackageText::Gps, "___");
            Text(PackageText::Db, ",---");
        }
        // Moving the steps out and the advanced message index make a writer good for one call.
        return std::move(m_steps);
    }

private:
    void Text(PackageText text, std::string value)
    {
        m_steps.push_back({PackageViewStep::Kind::Text, text, std::move(value)});
    }
    // The report's next message box: the report has one for each check
    // that calls for a box, in the order they are shown.
    void ReportMessage()
    {
        // at() throws std::out_of_range if the checks ask for more boxes than the report has.
        m_steps.push_back({PackageViewStep::Kind::Message, PackageText::Model, m_report.messages.at(m_nextMessage++)});
    }

    void ShowSections()
    {
        if (m_report.ui.check == SectionCheck::Absent) {
            Text(PackageText::Model, "");
            Text(PackageText::Ui, "000.");
        } else {
            ShowTrailer(kUiView, m_report.ui);
        }
        if (m_report.rd.check == SectionCheck::Absent)
            Text(PackageText::Rd, "000.");
        else
            ShowTrailer(kRdView, m_report.rd);
        if (m_report.gps.check == SectionCheck::Absent)
            Text(PackageText::Gps, "000");
        else
            ShowTrailer(kGpsView, m_report.gps);
        ShowDate();
    }

    void ShowTrailer(const SectionView& view, const SectionReport& section)
    {
        // Comes before the version test, so the model can be shown for a UI section that has no
        // version.
        if (view.showsModel && m_report.model && !ModelName(*m_report.model).empty())
            Text(PackageText::Model, ModelName(*m_report.model));
        if (!section.version)
            return;
        if (section.check == SectionCheck::WrongTagWarned)
            ReportMessage();
        Text(view.text, PadVersionText(section.version->text) + (view.withDot ? "." : ""));
        // False just for the UI view under OpenCommand, so opening a package whose only section is
        // UI yields no EnableStart step.
        if (view.enablesOnOpen || m_entry != InspectionEntry::OpenCommand)
            m_steps.push_back({PackageViewStep::Kind::EnableStart, PackageText::Model, {}});
    }

    void ShowDate()
    {
        switch (m_report.date) {
        case DateCheck::NoDatabase:
            Text(PackageText::Db, ",000");
            break;
        case DateCheck::Passed:
            Text(PackageText::Db, FormatDateText(*m_report.dateText));
            break;
        case DateCheck::OutOfRange:
            ReportMessage();
            Text(PackageText::Db, ",---");
            break;
        default:
            break;
        }
    }

    const PackageReport& m_report;
    const InspectionEntry m_entry;
    std::vector<PackageViewStep> m_steps;
    std::size_t m_nextMessage = 0;
};

} // namespace

std::vector<PackageViewStep> PackageViewSteps(const PackageReport& report, InspectionEntry entry)
{
    return StepWriter(report, entry).Steps();
}

void PackageGroup::Show(const std::vector<PackageViewStep>& steps)
{
    for (const PackageViewStep& step : steps) {
        if (step.kind == PackageViewStep::Kind::Message) {
            messages.push_back(step.value);
        } else if (step.kind == PackageViewStep::Kind::Text) {
            // The order follows PackageText, whose value is the index: Gps is 3 and picks &gps.
            std::string* texts[] = {&model, &ui, &rd, &gps, &db};
            *texts[static_cast<int>(step.text)] = step.value;
        }
    }
}

void InspectedPackage::Take(const PackageReport& newReport, InspectionRules newRules)
{
    report = newReport;
    rules = newRules;
    MergeReport(fields, newReport);
    if (!newReport.sizes)
        return;
    // Saved before the overwrite: if the earlier length was 20 and the new sizes have none, 20
    // stays.
    const std::optional<uint8_t> headerLength = sizes.headerLength;
    sizes = *newReport.sizes;
    if (!sizes.headerLength)
        sizes.headerLength = headerLength;
}
