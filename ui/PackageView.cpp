// The dialog's presentation of a package report: the Open command, the
// file-name box's change notification and the parse they share. The report
// comes from InspectPackage; this file only turns it into control texts,
// message boxes, the fields and the settings.
#include "package/PackageReport.h"
#include "settings/PrivateProfile.h"
#include "ui/TesselDlg.h"

namespace {

const char kSettingsSection[] = "latest_file";

// The file name part of a path: the text after its last separator.
std::string FileNamePart(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class Entry { OpenCommand, FileNameBox };

struct SectionView {
    int control;
    bool withDot;
    bool showsModel;    // UI: the model is shown
    bool enablesOnOpen; // the Open command enables Start Download for RD and GPS only
};

const SectionView kUiView{IDC_PKG_UI_VER, true, true, false};
const SectionView kRdView{IDC_PKG_RD_VER, true, false, true};
const SectionView kGpsView{IDC_PKG_GPS_VER, false, false, true};

class PackageView {
public:
    PackageView(CTesselDlg& dlg, const PackageReport& report, Entry entry)
        : m_dlg(dlg), m_report(report), m_entry(entry)
    {
    }

    void Show()
    {
        WriteSizes();
        PackageFields fields = m_dlg.PackageFieldsKept();
        MergeReport(fields, m_report);
        m_dlg.KeepPackageFields(fields);
        if (m_entry == Entry::OpenCommand)
            UpdateBoxFromFileName();
        if (m_report.kind != PackageKind::TooShort)
            ShowSections();
        ShowVerdict();
    }

private:
    IWindowServices& Wnd() { return m_dlg.m_wnd; }
    bool IsOpenCommand() const { return m_entry == Entry::OpenCommand; }

    void WriteSizes()
    {
        if (!m_report.sizes)
            return;
        const PackageSizes& sizes = *m_report.sizes;
        m_dlg.m_nUiSize = sizes.ui;
        m_dlg.m_nRdSize = sizes.rd;
        m_dlg.m_nGpsSize = sizes.gps;
        m_dlg.m_nSoundSize = sizes.sound;
        m_dlg.m_nGpsDbSize = sizes.database;
        if (sizes.headerLength)
            m_dlg.m_nHeaderLen = *sizes.headerLength;
    }

    // UpdateData(FALSE): the box takes the file name only when it differs; the
    // change runs the box's handler, whose parse finds the file held open.
    void UpdateBoxFromFileName()
    {
        if (Wnd().GetDlgItemText(IDC_FILE_NAME) != m_dlg.m_strFileName)
            Wnd().SetDlgItemText(IDC_FILE_NAME, m_dlg.m_strFileName);
    }

    void ShowSections()
    {
        if (m_report.ui.check == SectionCheck::Absent) {
            Wnd().SetDlgItemText(IDC_PKG_MODEL, "");
            Wnd().SetDlgItemText(IDC_PKG_UI_VER, "000.");
        } else {
            ShowTrailer(kUiView, m_report.ui);
        }
        if (m_report.rd.check == SectionCheck::Absent)
            Wnd().SetDlgItemText(IDC_PKG_RD_VER, "000.");
        else
            ShowTrailer(kRdView, m_report.rd);
        if (m_report.gps.check == SectionCheck::Absent)
            Wnd().SetDlgItemText(IDC_PKG_GPS_VER, "000");
        else
            ShowTrailer(kGpsView, m_report.gps);
        ShowDate();
    }

    void ShowTrailer(const SectionView& view, const SectionReport& section)
    {
        if (view.showsModel && m_report.model && !ModelName(*m_report.model).empty())
            Wnd().SetDlgItemText(IDC_PKG_MODEL, ModelName(*m_report.model));
        if (!section.version)
            return;
        if (section.check == SectionCheck::WrongTagWarned)
            Wnd().MessageBox(kNotCorrectFileText, false);
        const std::string& text = section.version->text;
        Wnd().SetDlgItemText(view.control, PadVersionText(text) + (view.withDot ? "." : ""));
        if (view.enablesOnOpen || !IsOpenCommand())
            Wnd().EnableWindow(IDC_START_DOWNLOAD, true);
    }

    void ShowDate()
    {
        switch (m_report.date) {
        case DateCheck::NoDatabase:
            Wnd().SetDlgItemText(IDC_PKG_DB_DATE, ",000");
            break;
        case DateCheck::Passed:
            Wnd().SetDlgItemText(IDC_PKG_DB_DATE, FormatDateText(*m_report.dateText));
            break;
        case DateCheck::OutOfRange:
            Wnd().MessageBox(kNotCorrectFileText, false);
            Wnd().SetDlgItemText(IDC_PKG_DB_DATE, ",---");
            break;
        default:
            break;
        }
    }

    void ShowVerdict()
    {
        if (!m_report.accepted) {
            Wnd().MessageBox(kNotCorrectFileText, false);
            Wnd().SetDlgItemText(IDC_PKG_MODEL, "___");
            Wnd().SetDlgItemText(IDC_PKG_UI_VER, "___.");
            Wnd().SetDlgItemText(IDC_PKG_RD_VER, "___.");
            Wnd().SetDlgItemText(IDC_PKG_GPS_VER, "___");
            Wnd().SetDlgItemText(IDC_PKG_DB_DATE, ",---");
        } else if (IsOpenCommand() && !m_dlg.m_szIniPath.empty()) {
            WritePrivateProfileString(kSettingsSection, "FILE_PATH", m_dlg.m_strFilePath, m_dlg.m_szIniPath);
            WritePrivateProfileString(kSettingsSection, "FILE_NAME", m_dlg.m_strFileName, m_dlg.m_szIniPath);
        }
    }

    CTesselDlg& m_dlg;
    const PackageReport& m_report;
    const Entry m_entry;
};

} // namespace

void CTesselDlg::OnBnClickedOpen()
{
    m_strFileName = m_wnd.GetDlgItemText(IDC_FILE_NAME); // UpdateData(TRUE)
    std::string path;
    if (!m_wnd.ChooseFileToOpen(&path))
        return;
    m_strFilePath = path;
    m_strFileName = FileNamePart(path);
    if (!m_file.Open(m_strFilePath))
        return;
    // The file stays open while the report is shown: the box's change
    // notification, raised on the way, must find it held.
    m_lastPackage = InspectPackage(m_file, kOpenCommandInspection);
    m_lastInspectionRules = kOpenCommandInspection;
    PackageView(*this, m_lastPackage, Entry::OpenCommand).Show();
    m_file.Close();
}

void CTesselDlg::OnEnChangeFileName()
{
    ParsePackage();
}

void CTesselDlg::ParsePackage()
{
    // Fails while the Open command holds the same file: this parse then
    // changes nothing, not even the file the Open command has open.
    if (!m_file.Open(m_strFilePath))
        return;
    m_lastPackage = InspectPackage(m_file, kParsePackageInspection);
    m_lastInspectionRules = kParsePackageInspection;
    PackageView(*this, m_lastPackage, Entry::FileNameBox).Show();
    m_file.Close();
}

void CTesselDlg::ShowInspectionOfRun(const PackageReport& report)
{
    m_lastPackage = report;
    PackageView(*this, m_lastPackage, Entry::FileNameBox).Show();
}

PackageFields CTesselDlg::PackageFieldsKept() const
{
    return {m_bFirmwarePackage == 1, m_nPackageModel, m_strPkgUiVer,    m_strPkgRdVer,
            m_strPkgGpsVer,          m_strPkgSoundVer, m_strPkgDbDate};
}

void CTesselDlg::KeepPackageFields(const PackageFields& fields)
{
    m_bFirmwarePackage = fields.firmwarePackage ? 1 : 0;
    m_nPackageModel = fields.model;
    m_strPkgUiVer = fields.ui;
    m_strPkgRdVer = fields.rd;
    m_strPkgGpsVer = fields.gps;
    m_strPkgSoundVer = fields.sound;
    m_strPkgDbDate = fields.dbDate;
}
