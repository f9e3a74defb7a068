#pragma once
#include <cstdint>
#include <string>

#include "package/PackageFile.h"
#include "ui/services/WindowServices.h"

// The package half of the main dialog's state and its inspection commands:
// the Open command, the file-name box's change notification and the parse
// they share. Fields are public: they are the dialog's working state, read by
// the download, the command-line companion and the tests.
class CPackageInspection {
public:
    explicit CPackageInspection(IWindowServices& wnd) : m_wnd(wnd) {}
    virtual ~CPackageInspection() = default;

    void OnBnClickedOpen();
    void OnEnChangeFileName();
    void ParsePackage();
    void ReadSoundExtension(uint8_t extensionFlag);
    uint32_t LocateDatabaseBlock();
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
