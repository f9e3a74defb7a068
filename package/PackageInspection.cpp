#include "package/PackageInspection.h"

#include "package/PackageLayout.h"
#include "package/Transforms.h"
#include "settings/PrivateProfile.h"

namespace {

const char kNotCorrectFile[] = "It is not correct file.";
const char kSettingsSection[] = "latest_file";

// The file name part of a path: the text after its last separator.
std::string FileNamePart(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class Entry { OpenCommand, FileNameBox };

struct TrailerStep {
    const char* tag;
    int control;
    std::string CPackageInspection::*field;
    bool withDot;
    bool storesModel;         // UI: the model code is stored and shown
    bool wrongTagWarnsOnOpen; // GPS: the Open command warns and keeps the file
    bool enablesOnOpen;       // the Open command enables Start Download for RD and GPS only
};

const TrailerStep kUiStep{kUiTag, IDC_PKG_UI_VER, &CPackageInspection::m_strPkgUiVer, true, true, false, false};
const TrailerStep kRdStep{kRdTag, IDC_PKG_RD_VER, &CPackageInspection::m_strPkgRdVer, true, false, false, true};
const TrailerStep kGpsStep{kGpsTag, IDC_PKG_GPS_VER, &CPackageInspection::m_strPkgGpsVer, false, false, true, true};

// One parse of the open package file, for the Open command or for the
// file-name box: kind test, header, trailers, sound version, database date
// and the verdict. Its buffers start as zeros
// and keep their bytes between uses: a read that comes back short leaves the
// rest of its buffer as it was, and every decision is taken on what the
// buffer holds.
class PackageParse {
public:
    PackageParse(CPackageInspection& dlg, Entry entry) : m_dlg(dlg), m_entry(entry) {}

    void Run()
    {
        const PackageKind kind = ReadPackageKind(m_dlg.m_file, m_word);
        if (kind == PackageKind::TooShort)
            m_accepted = false; // no room for the kind test: nothing of it is taken
        else
            ReadHeader(kind);
        if (m_entry == Entry::OpenCommand)
            UpdateBoxFromFileName();
        if (kind != PackageKind::TooShort)
            ReadSections();
        Finish();
    }

private:
    IWindowServices& Wnd() { return m_dlg.m_wnd; }
    bool IsOpenCommand() const { return m_entry == Entry::OpenCommand; }

    void ReadHeader(PackageKind kind)
    {
        CPackageInspection& d = m_dlg;
        d.m_bFirmwarePackage = kind == PackageKind::Firmware ? 1 : 0;
        if (kind == PackageKind::DatabaseOnly) {
            d.m_nGpsDbSize = static_cast<uint32_t>(d.m_file.GetLength());
            d.m_nUiSize = d.m_nRdSize = d.m_nGpsSize = d.m_nSoundSize = 0;
            return;
        }
        PackageHeader header;
        const HeaderRules rules = IsOpenCommand() ? kOpenCommandRules : kParsePackageRules;
        ReadHeaderWords(d.m_file, m_word, rules.gpsSizeWidth, header);
        d.m_nUiSize = header.uiSize;
        d.m_nRdSize = header.rdSize;
        d.m_nGpsSize = header.gpsSize;
        d.m_nHeaderLen = header.headerLen;
        d.ReadSoundExtension(header.extensionFlag);
        d.LocateDatabaseBlock();
    }

    // UpdateData(FALSE): the box takes the file name only when it differs; the
    // change runs the box's handler, whose parse finds the file held open.
    void UpdateBoxFromFileName()
    {
        if (Wnd().GetDlgItemText(IDC_FILE_NAME) != m_dlg.m_strFileName)
            Wnd().SetDlgItemText(IDC_FILE_NAME, m_dlg.m_strFileName);
    }

    void ReadSections()
    {
        CPackageInspection& d = m_dlg;
        if (d.m_nUiSize != 0) {
            d.m_file.Seek(int64_t{d.m_nHeaderLen} + PaddedLength(d.m_nUiSize), CPackageFile::begin);
            ReadTrailer(kUiStep);
        } else {
            Wnd().SetDlgItemText(IDC_PKG_MODEL, "");
            Wnd().SetDlgItemText(IDC_PKG_UI_VER, "000.");
        }
        if (d.m_nRdSize != 0) {
            d.m_file.Seek(PaddedLength(d.m_nRdSize), CPackageFile::current);
            ReadTrailer(kRdStep);
        } else {
            Wnd().SetDlgItemText(IDC_PKG_RD_VER, "000.");
        }
        if (d.m_nGpsSize != 0) {
            d.m_file.Seek(PaddedLength(d.m_nGpsSize), CPackageFile::current);
            ReadTrailer(kGpsStep);
            if (IsOpenCommand())
                d.m_nGpsSize = SectionLength(d.m_nGpsSize);
        } else {
            Wnd().SetDlgItemText(IDC_PKG_GPS_VER, "000");
        }
        if (d.m_nSoundSize != 0)
            ReadSoundVersion();
        if (d.m_nGpsDbSize != 0)
            ReadDatabaseDate();
        else
            Wnd().SetDlgItemText(IDC_PKG_DB_DATE, ",000");
    }

    void ReadTrailer(const TrailerStep& step)
    {
        m_dlg.m_file.Read(m_trailer, sizeof m_trailer);
        if (!HasTag(m_trailer + 2, kMarker)) {
            m_accepted = false;
            return;
        }
        const VersionWord word = DecodeVersionWord(m_trailer[0], m_trailer[1]);
        if (step.storesModel) {
            m_dlg.m_nPackageModel = word.model;
            if (!ModelName(word.model).empty())
                Wnd().SetDlgItemText(IDC_PKG_MODEL, ModelName(word.model));
        }
        if (word.version == 0) {
            m_accepted = false;
            return;
        }
        if (!HasTag(m_trailer + 6, step.tag)) {
            if (step.wrongTagWarnsOnOpen && IsOpenCommand())
                Wnd().MessageBox(kNotCorrectFile, false);
            else
                m_accepted = false;
        }
        const std::string text = std::to_string(word.version);
        Wnd().SetDlgItemText(step.control, PadVersionText(text) + (step.withDot ? "." : ""));
        m_dlg.*step.field = text;
        if (step.enablesOnOpen || !IsOpenCommand())
            Wnd().EnableWindow(IDC_START_DOWNLOAD, true);
    }

    void ReadSoundVersion()
    {
        CPackageInspection& d = m_dlg;
        const uint32_t n = d.m_nSoundSize;
        if (n < kSoundVersionRecordSize) {
            // No room for the version record: the file is refused; the
            // position moves over the sound section as for any other size.
            m_accepted = false;
            d.m_file.Seek(int64_t{n} + kSoundTrailerSize, CPackageFile::current);
            return;
        }
        d.m_file.Seek(n - kSoundVersionRecordSize, CPackageFile::current);
        d.m_file.Read(m_soundRecord, sizeof m_soundRecord);
        TransformSound(m_soundRecord, sizeof m_soundRecord);
        d.m_strPkgSoundVer = std::to_string(m_soundRecord[0] + 256 * m_soundRecord[1]);
        d.m_file.Seek(kSoundTrailerSize, CPackageFile::current);
    }

    void ReadDatabaseDate()
    {
        CPackageInspection& d = m_dlg;
        if (d.m_bFirmwarePackage)
            d.m_file.Seek(int64_t{d.m_nGpsDbSize} + 4, CPackageFile::current);
        else
            d.m_file.Seek(-8, CPackageFile::end);
        d.m_file.Read(m_date, sizeof m_date);
        if (!HasTag(m_date + 4, kDatabaseEndTag)) {
            m_accepted = false;
            return;
        }
        d.m_strPkgDbDate = DateWordText(m_date);
        if (d.m_strPkgDbDate.size() != 8) {
            m_accepted = false;
            return;
        }
        if (IsValidDateText(d.m_strPkgDbDate)) {
            Wnd().SetDlgItemText(IDC_PKG_DB_DATE, FormatDateText(d.m_strPkgDbDate));
        } else {
            Wnd().MessageBox(kNotCorrectFile, false);
            Wnd().SetDlgItemText(IDC_PKG_DB_DATE, ",---");
        }
    }

    void Finish()
    {
        CPackageInspection& d = m_dlg;
        if (!m_accepted) {
            Wnd().MessageBox(kNotCorrectFile, false);
            Wnd().SetDlgItemText(IDC_PKG_MODEL, "___");
            Wnd().SetDlgItemText(IDC_PKG_UI_VER, "___.");
            Wnd().SetDlgItemText(IDC_PKG_RD_VER, "___.");
            Wnd().SetDlgItemText(IDC_PKG_GPS_VER, "___");
            Wnd().SetDlgItemText(IDC_PKG_DB_DATE, ",---");
        } else if (IsOpenCommand() && !d.m_szIniPath.empty()) {
            WritePrivateProfileString(kSettingsSection, "FILE_PATH", d.m_strFilePath, d.m_szIniPath);
            WritePrivateProfileString(kSettingsSection, "FILE_NAME", d.m_strFileName, d.m_szIniPath);
        }
        d.m_file.Close();
    }

    CPackageInspection& m_dlg;
    const Entry m_entry;
    bool m_accepted = true;
    uint8_t m_word[4] = {};
    uint8_t m_trailer[kTrailerSize] = {};
    uint8_t m_soundRecord[kSoundVersionRecordSize] = {};
    uint8_t m_date[8] = {};
};

} // namespace

void CPackageInspection::OnBnClickedOpen()
{
    m_strFileName = m_wnd.GetDlgItemText(IDC_FILE_NAME); // UpdateData(TRUE)
    std::string path;
    if (!m_wnd.ChooseFileToOpen(&path))
        return;
    m_strFilePath = path;
    m_strFileName = FileNamePart(path);
    if (!m_file.Open(m_strFilePath))
        return;
    PackageParse(*this, Entry::OpenCommand).Run();
}

void CPackageInspection::OnEnChangeFileName()
{
    ParsePackage();
}

void CPackageInspection::ParsePackage()
{
    // Fails while the Open command holds the same file: this parse then
    // changes nothing, not even the file the Open command has open.
    if (!m_file.Open(m_strFilePath))
        return;
    PackageParse(*this, Entry::FileNameBox).Run();
}

void CPackageInspection::ReadSoundExtension(uint8_t extensionFlag)
{
    PackageHeader header;
    header.extensionFlag = extensionFlag;
    header.headerLen = m_nHeaderLen;
    ::ReadSoundExtension(m_file, SoundSizeAt::ExtensionEnd, header);
    m_nHeaderLen = header.headerLen;
    m_nSoundSize = header.soundSize;
}

uint32_t CPackageInspection::LocateDatabaseBlock()
{
    const uint64_t noted = m_file.GetPosition();
    PackageHeader header;
    header.headerLen = m_nHeaderLen;
    header.uiSize = m_nUiSize;
    header.rdSize = m_nRdSize;
    header.gpsSize = m_nGpsSize;
    header.soundSize = m_nSoundSize;
    const uint32_t result = FindDatabaseBlock(LocateBlocks(header).databaseHeader);
    m_file.Seek(static_cast<int64_t>(noted), CPackageFile::begin);
    return result;
}

uint32_t CPackageInspection::FindDatabaseBlock(uint32_t offset)
{
    m_nGpsDbSize = FindDatabaseSize(m_file, offset);
    return m_nGpsDbSize;
}
