#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "package/PackageFile.h"
#include "package/PackageLayout.h"
#include "protocol/DownloadResult.h"
#include "serial/SerialLine.h"

// One download: the start checks, the UI, RD and GPS phases, the sound and
// the database phases, over a line the caller holds.
//
// Thread rules: a run lives on one thread (the download thread). It reaches
// the screen only through its sink, from that thread.

// What the run needs to know besides the package file: what the inspection
// and the version query found. Version texts are plain decimal, "0" when the
// device did not give one.
struct DownloadRequest {
    std::string packagePath;
    bool firmwarePackage = true;
    uint8_t deviceModel = 0;
    uint8_t packageModel = 0;
    std::string deviceUi, deviceRd, deviceGps;
    std::string packageUi, packageRd, packageGps, packageSound, packageDbDate;
    bool logEnabled = false; // append the database phase's events to "test_log.txt"
};

// Where the run's progress goes. Each call is made on the download thread at
// the moment the run reaches it, in the run's order.
class IDownloadSink {
public:
    virtual ~IDownloadSink() = default;
    virtual void SetProgressRange(uint16_t upper) = 0;
    virtual void SetProgressPos(int pos) = 0;
    virtual void SetPhaseText(const std::string& text) = 0;
    // Whether Recovery Mode is on, asked at each moment the run decides
    // whether to skip a part.
    virtual bool RecoveryMode() = 0;
};

// A payload held in memory, loaded from the package file. It never holds more
// than the file has from its offset on, so a size field larger than the file
// allocates nothing beyond it; places the file did not deliver are left to the
// caller's fill.
class CLoadedImage {
public:
    void Load(CPackageFile& file, uint32_t offset, uint64_t size);
    // Copies the loaded bytes of [offset, offset + count) into dst; places
    // outside the loaded bytes keep what dst held.
    void CopyTo(uint64_t offset, uint8_t* dst, uint32_t count) const;
    void Release();

private:
    std::vector<uint8_t> m_bytes;
};

// Where a firmware block loop takes its payload: the package file at its
// current position (image == nullptr), or an image held in memory.
struct BlockSource {
    CPackageFile* file = nullptr;
    const CLoadedImage* image = nullptr;
};

// "test_log.txt" in the current directory, appended to during the database
// phase when logging is on. Writes to a closed log do nothing; a log that
// cannot be created leaves the download as it is.
class CTestLog {
public:
    ~CTestLog();
    void Open();
    void Close();
    // printf-style; the line is formatted into 1024 characters and written
    // with its exact length.
    void Write(const char* format, ...);
    // True once a write, flush or close of the open log failed (a full disk).
    bool Failed() const { return m_failed; }

private:
    std::FILE* m_file = nullptr;
    bool m_failed = false;
};

// Queries of the sound and database phases (the caller holds the line).
// "000", "00" or "000000" when they cannot be had.
std::string ReadDeviceSoundVersion(ISerialLine& port);
std::string ReadDeviceDbDate(ISerialLine& port);

// Runs one download from the start checks to the end of the run, and leaves
// the line closed and the package file closed. What follows (the message box,
// the controls, the version read) is the caller's.
DownloadResult RunDownload(ISerialLine& line, const DownloadRequest& request, IDownloadSink& sink);
