// The dialog's presentation of a package report: the Open command, the
// file-name box's change notification and the parse they share. The report
// comes from InspectPackage and its presentation from PackageViewSteps; this
// file carries the steps out on the window and writes the settings.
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

int ControlOf(PackageText text)
{
    static const int controls[] = {IDC_PKG_MODEL, IDC_PKG_UI_VER, IDC_PKG_RD_VER, IDC_PKG_GPS_VER, IDC_PKG_DB_DATE};
    return controls[static_cast<int>(text)];
}

void ShowSteps(IWindowServices& wnd, const std::vector<PackageViewStep>& steps)
{
    for (const PackageViewStep& step : steps) {
        switch (step.kind) {
        case PackageViewStep::Kind::Text: wnd.SetDlgItemText(ControlOf(step.text), step.value); break;
        case PackageViewStep::Kind::Message: wnd.MessageBox(step.value, false); break;
        case PackageViewStep::Kind::EnableStart: wnd.EnableWindow(IDC_START_DOWNLOAD, true); break;
        }
    }
}

} // namespace

void CTesselDlg::OnBnClickedOpen()
{
    m_strFileName = m_wnd.GetDlgItemText(IDC_FILE_NAME); // UpdateData(TRUE)
    std::string path = m_strFilePath;                    // the dialog starts in the last package's folder
    if (!m_wnd.ChooseFileToOpen(&path))
        return;
    m_strFilePath = path;
    m_strFileName = FileNamePart(path);
    if (!m_file.Open(m_strFilePath))
        return;
    // The file stays open while the report is shown: the box's change
    // notification, raised on the way, must find it held.
    ShowInspection(InspectPackage(m_file, kOpenCommandInspection), kOpenCommandInspection,
                   InspectionEntry::OpenCommand);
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
    ShowInspection(InspectPackage(m_file, kParsePackageInspection), kParsePackageInspection,
                   InspectionEntry::FileNameBox);
    m_file.Close();
}

void CTesselDlg::ShowInspection(const PackageReport& report, InspectionRules rules, InspectionEntry entry)
{
    m_package.Take(report, rules);
    // UpdateData(FALSE): the box takes the file name only when it differs; the
    // change runs the box's handler, whose parse finds the file held open.
    if (entry == InspectionEntry::OpenCommand && m_wnd.GetDlgItemText(IDC_FILE_NAME) != m_strFileName)
        m_wnd.SetDlgItemText(IDC_FILE_NAME, m_strFileName);
    ShowSteps(m_wnd, PackageViewSteps(report, entry));
    if (report.accepted && entry == InspectionEntry::OpenCommand && !m_szIniPath.empty()) {
        WritePrivateProfileString(kSettingsSection, "FILE_PATH", m_strFilePath, m_szIniPath);
        WritePrivateProfileString(kSettingsSection, "FILE_NAME", m_strFileName, m_szIniPath);
    }
}
