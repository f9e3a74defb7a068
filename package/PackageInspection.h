#pragma once
#include <cstdint>
#include <string>

#include "package/PackageFile.h"
#include "ui/services/WindowServices.h"

// The package half of the main dialog's state and its inspection commands:
// the Open command, the file-name box's change notification and the parse
// they share. Each runs InspectPackage (PackageReport.h) on the open file and
// presents the report (PackageView.cpp). Fields are public: they are the dialog's working state, read by
// the download, the command-line companion and the tests.
class CPackageInspection {
public:
    explicit CPackageInspection(IWindowServices& wnd) : m_wnd(wnd) {}
    virtual ~CPackageInspection() = default;

    // The Open command: file-open dialog, parse of the chosen file (GPS size
    // 24-bit), display, and "latest_file" written for an accepted file.
    void OnBnClickedOpen();
    // The file-name box's change notification: ParsePackage and nothing else.
    void OnEnChangeFileName();
    // Parses m_strFilePath (GPS size 32-bit) without a dialog and without
    // writing settings. Changes nothing when the file cannot be opened, which
    // includes the file the Open command holds open at that moment.
    void ParsePackage();
    // On the open m_file, right after the header words: sets m_nHeaderLen and
    // m_nSoundSize (read at H - 4).
    void ReadSoundExtension(uint8_t extensionFlag);
    // Finds the database block behind the sections the fields describe; the
    // file position is the same before and after.
    uint32_t LocateDatabaseBlock();
    // Sets m_nGpsDbSize from the database header at an absolute offset (0 when
    // there is none) and returns it.
    uint32_t FindDatabaseBlock(uint32_t offset);

    IWindowServices& m_wnd;

    uint8_t m_nPackageModel = 0;
    uint32_t m_nUiSize = 0;
    uint32_t m_nRdSize = 0;
    uint32_t m_nGpsSize = 0;
    uint32_t m_nSoundSize = 0;
    uint8_t m_nHeaderLen = 0;
    uint32_t m_nGpsDbSize = 0;
    uint8_t m_bFirmwarePackage = 0;
    CPackageFile m_file;
    std::string m_strFileName;
    std::string m_strFilePath;
    std::string m_strPkgUiVer;
    std::string m_strPkgRdVer;
    std::string m_strPkgGpsVer;
    std::string m_strPkgSoundVer;
    std::string m_strPkgDbDate;
    // Full path of the settings file; empty means settings are not written.
    std::string m_szIniPath;
};
