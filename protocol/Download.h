#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "package/PackageLayout.h"
#include "protocol/DeviceProtocol.h"

// One download: the state of a run of DownloadThread and its steps.
//
// Thread rules: a run lives on the download thread only. It holds the port
// lock from its start until it hands the port back (before the final version
// read), and reaches the window only through the dialog's window services.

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

private:
    std::FILE* m_file = nullptr;
};

// Queries of the sound and database phases, on the dialog's port (the caller
// holds the port lock). "000", "00" or "000000" when they cannot be had.
std::string ReadDeviceSoundVersion(CDeviceProtocol& dlg);
std::string ReadDeviceDbDate(CDeviceProtocol& dlg);

// The exact text of the failed-download message box.
extern const char kDownloadFailedText[];

class CDownloadRun {
public:
    explicit CDownloadRun(CDeviceProtocol& dlg) : m_dlg(dlg) {}
    // The whole run, from the start checks to the end of the run.
    void Run();

private:
    // How a phase (or the start) ended.
    enum class Outcome {
        Continue, // go on with the next phase
        Failed,   // the run has failed: go to the end of the run
        Exited,   // the thread has already ended (an exit without the end of the run)
    };

    // Block transfer steps. Each returns false when the phase fails.
    bool AnnounceImageCount(uint32_t count, int attemptPos, uint32_t offset);
    bool SendImageBlocks(BlockSource source, uint32_t count, uint32_t offset);
    bool AnnounceSoundCount(uint16_t count, uint32_t offset);
    bool SendSoundPackets(uint16_t count, uint32_t offset);
    bool AnnounceDatabase(uint16_t keyWord, const uint8_t dateWord[4], uint32_t count);
    bool SendDatabasePackets(const CLoadedImage& image, uint32_t count, uint32_t offset);
    // 1 when the device answered "END" with ACK within the limit, else 0.
    enum class EndVariant { Firmware, Sound, Database };
    int SendEnd(uint32_t limitMs, EndVariant variant);

    // Exits that end the thread at once, each with its order of actions.
    struct EarlyExit;
    static const EarlyExit kWrongModel, kFileOpenFailed, kFileIncorrect, kNoGps;
    Outcome ExitAtOnce(const EarlyExit& exit);

    Outcome RunFirmwarePackage();
    Outcome RunDatabaseOnly();
    Outcome StartChecks();
    static uint32_t RoundedSize(uint32_t size);
    static uint32_t DatabasePacketCount(uint32_t databaseSize);
    bool CheckUiTrailer();
    void ApplyRecoveryRule();
    void SizeProgressBar();
    // The firmware phase table: one row each for UI, RD and GPS.
    struct FirmwarePhase;
    static const FirmwarePhase kFirmwarePhases[3];
    Outcome RunFirmwarePhases();
    Outcome RunFirmwarePhase(const FirmwarePhase& phase);
    Outcome ExchangeFirmwarePhase(const FirmwarePhase& phase, const uint8_t tag[3], BlockSource source);
    bool ReadTrailer(uint32_t markerOffset, uint8_t tag[3]);
    bool ReadReadyReply(bool strayByteAllowed);
    Outcome RunSoundPhase();
    Outcome SendSound();
    Outcome ExchangeSoundPhase(uint16_t packetCount, uint32_t preShare);
    Outcome RunDatabasePhase();
    Outcome ExchangeDatabasePhase(uint16_t keyWord, const uint8_t dateWord[4]);
    bool WaitForErase(uint32_t& steps);
    void EndOfRun();
    void ReadVersionsAfterSuccess();
    void HandPortBack();

    // One announcement and its echo (retry rule inside).
    struct Announcement;
    bool Announce(const Announcement& announcement);
    // The retry rule: counts a failed reply; false once more than four failed.
    bool CountFailedReply();
    // The retry rule for a refused packet, block or block number.
    bool RetryRefusedItem();
    bool SendUntilTaken(const std::function<void()>& send, uint32_t limitMs);
    // Reads the byte that follows an announcement's ACK: any byte but NAK goes on.
    bool ReadAnnouncementFollowUp(uint32_t limitMs);
    void SetPos(int64_t pos);
    void NotePos(uint64_t pos);
    void ShowNotedPos();
    void SetRange(uint32_t upper);
    void SetPhaseText(const char* text);
    bool RecoveryModeChecked();

    CDeviceProtocol& m_dlg;
    std::unique_lock<std::timed_mutex> m_portLock;

    int m_result = 1;                        // 0 once anything failed; never back to 1
    int m_phaseFlag[3] = {1, 1, 1};          // UI, RD, GPS
    uint32_t m_blockCount[3] = {};           // cUI, cRD, cGPS
    uint8_t m_preShare[3] = {};              // pUI, pRD, pGPS
    uint32_t m_base = 0;                     // B
    std::optional<uint64_t> m_notedPos;      // see NotePos
    uint8_t m_retryCount = 0;
    uint32_t m_blockCounter = 0;
    uint8_t m_buffer[1024] = {};             // payloads and replies
    uint8_t m_uiTag[3] = {};
    BlockOffsets m_offsets;
    CLoadedImage m_image;                    // RD, GPS or database image
    uint32_t m_soundCount = 0;               // cS
    uint32_t m_dbPacketCount = 0;            // X
    CTestLog m_log;
};
