#include "package/PackageInspection.h"

#include "package/PackageLayout.h"

// The Open command and the parse are presented in PackageView.cpp from the
// report of InspectPackage (PackageReport.h).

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
