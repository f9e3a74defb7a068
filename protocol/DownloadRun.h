#pragma once
// The state of one run of the download and its steps; internal to the
// download's source files (Download.h is the interface).
#include <optional>

#include "protocol/Download.h"

// A line that counts the bytes written through it, so that each part's share
// can be told.
class CountingLine : public ISerialLine {
public:
    explicit CountingLine(ISerialLine& line) : m_line(line) {}
    LineError Open(const std::string& portName, uint32_t baudRate) override { return m_line.Open(portName, baudRate); }
    void Close() override { m_line.Close(); }
    bool ReadByte(uint32_t limitMs, uint8_t* byte) override { return m_line.ReadByte(limitMs, byte); }
    bool ReadBytes(uint32_t limitMs, uint8_t* buf, uint32_t count) override
    {
        return m_line.ReadBytes(limitMs, buf, count);
    }
    void DiscardInputFor(uint32_t limitMs) override { m_line.DiscardInputFor(limitMs); }
    WriteResult WriteByte(uint8_t byte) override { return Count(m_line.WriteByte(byte)); }
    WriteResult WriteBytes(const uint8_t* buf, uint32_t count) override { return Count(m_line.WriteBytes(buf, count)); }
    void Purge() override { m_line.Purge(); }

    uint64_t Written() const { return m_written; }

private:
    WriteResult Count(WriteResult result)
    {
        m_written += result.written;
        return result;
    }

    ISerialLine& m_line;
    uint64_t m_written = 0;
};

class DownloadRun {
public:
    DownloadRun(ISerialLine& line, IDeviceSearch& search, const DownloadRequest& request, IDownloadSink& sink)
        : m_line(line), m_search(search), m_request(request), m_sink(sink)
    {
    }
    // The whole run, from the start checks to the end of the run.
    DownloadResult Run();

private:
    // How a phase (or the start) ended.
    enum class Outcome {
        Continue, // go on with the next phase
        Failed,   // the run has failed: go to the end of the run
        Exited,   // the run stopped at once (refused or an early exit)
    };

    // Block transfer steps. Each returns false when the phase fails.
    bool AnnounceImageCount(uint32_t count, int attemptPos, uint32_t offset);
    bool SendImageBlocks(BlockSource source, uint32_t count, uint32_t offset);
    bool AnnounceSoundCount(uint16_t count, uint32_t offset);
    bool SendSoundPackets(uint16_t count, uint32_t offset);
    bool AnnounceDatabase(uint16_t keyWord, const uint8_t dateWord[4], uint32_t count);
    bool SendDatabasePackets(const CLoadedImage& image, uint32_t count, uint32_t offset);
    // True when the device answered "END" with ACK within the limit.
    enum class EndVariant { Firmware, Sound, Database };
    bool SendEnd(uint32_t limitMs, EndVariant variant);

    // Exits that end the run at once.
    struct EarlyExit;
    static const EarlyExit kWrongModel, kFileOpenFailed, kFileIncorrect, kNoGps, kPackageChanged;
    Outcome ExitAtOnce(const EarlyExit& exit, const char* step);

    // Opens the package and reads it whole, at most maxLength bytes, then
    // inspects what it read: every later read is of those bytes.
    Outcome ReadPackage(uint64_t maxLength);
    Outcome CheckInspection();
    // Every part of the layout lies within the file and has a count that travels.
    bool LayoutFits(const PackageHeader& header) const;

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
    Outcome SendDatabase(uint32_t size);
    Outcome ExchangeDatabasePhase(uint16_t keyWord, const uint8_t dateWord[4]);
    bool WaitForErase(uint32_t& steps);
    void EndOfRun();

    // One announcement and its echo (retry rule inside).
    struct Announcement;
    bool Announce(const Announcement& announcement, const char* step);
    // The retry rule: counts a failed reply; false once more than four failed.
    bool CountFailedReply();
    // The retry rule for a refused packet, block or block number.
    bool RetryRefusedItem();
    bool SendUntilTaken(const std::function<void()>& send, uint32_t limitMs, const std::string& step);
    // Writes the payload (in m_buffer) with its checksum after it, in one write.
    void WriteWithChecksum(uint32_t size);
    // Reads the byte that follows an announcement's ACK: any byte but NAK goes on.
    bool ReadAnnouncementFollowUp(uint32_t limitMs, const char* step);
    // Reads a word within the limit; a failure is noted at that step.
    bool ExpectWord(uint32_t limitMs, const char* word, const char* step);
    bool FindDeviceAndOpen();
    // Searches for the device; one found on another port than the device
    // the run is for must first show the same model.
    bool SearchForTheDevice();
    bool ConfirmModelOn(const std::string& port);

    // Notes the first failure of the run (later ones are consequences) and
    // returns false, so that a step can end with `return Fail(...)`.
    bool Fail(FailureCause cause, const std::string& step);
    // Fail for a reply that did not come: the port may have gone with it.
    bool FailNoAnswer(const std::string& step);
    Outcome FailPhase(FailureCause cause, const std::string& step);
    // The parts, in the order of the report: 0 to 2 the firmware phases, then
    // these two.
    static constexpr int kSoundPart = 3;
    static constexpr int kDatabasePart = 4;
    // Starts and ends the bookkeeping of a part.
    void BeginPart(int part);
    void EndPart(PartReport::State state);

    void SetPos(int64_t pos);
    void NotePos(uint64_t pos);
    void ShowNotedPos();
    void SetRange(uint32_t upper);
    void SetPhaseText(const char* text);

    CountingLine m_line;
    IDeviceSearch& m_search;
    const DownloadRequest& m_request;
    IDownloadSink& m_sink;
    CPackageFile m_file;
    DownloadResult m_report;
    int m_part = -1;                         // the part under way, or -1
    uint64_t m_partStart = 0;                // bytes written when it began

    // The layout as the run reads it from the file: section lengths rounded up.
    uint32_t m_uiSize = 0, m_rdSize = 0, m_gpsSize = 0, m_soundSize = 0, m_dbSize = 0;
    uint8_t m_headerLen = 0;

    bool m_result = true;                    // false once anything failed; never back to true
    int m_phaseFlag[3] = {1, 1, 1};          // UI, RD, GPS
    uint32_t m_blockCount[3] = {};           // cUI, cRD, cGPS
    uint8_t m_preShare[3] = {};              // pUI, pRD, pGPS
    uint32_t m_base = 0;                     // B
    std::optional<uint64_t> m_notedPos;      // see NotePos
    uint8_t m_retryCount = 0;
    uint32_t m_blockCounter = 0;
    uint8_t m_buffer[kSoundPacketSize + 1] = {}; // the largest payload and its checksum
    uint8_t m_uiTag[3] = {};
    BlockOffsets m_offsets;
    CLoadedImage m_image;                    // RD, GPS or database image
    uint32_t m_soundCount = 0;               // cS
    uint32_t m_dbPacketCount = 0;            // X
    CTestLog m_log;
    std::string m_devicePort; // where the run's device was last found
};
