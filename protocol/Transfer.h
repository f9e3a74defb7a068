#pragma once
// The packet transfer the download phases share; internal to the download's
// source files (Download.h is the interface).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "protocol/Download.h"

// A step that failed, as the report names it.
struct Failure {
    FailureCause cause = FailureCause::None;
    std::string step;
    int refusals = 0; // with FailureCause::Refused: the refusals counted
};

// The bar and the phases as the run's steps reach them.
class ProgressBar {
public:
    explicit ProgressBar(IDownloadSink& sink) : m_sink(sink) {}
    void SetRange(uint32_t upper) { m_sink.SetProgressRange(static_cast<uint16_t>(upper)); }
    void SetPos(int64_t pos) { m_sink.SetProgressPos(static_cast<int>(pos)); }
    void StartPhase(DownloadPhase phase) { m_sink.PhaseStarted(phase); }
    void ItemsTaken(uint32_t taken, uint32_t all) { m_sink.ItemsTaken(taken, all); }
    void WaitForDevice(std::chrono::milliseconds limit) { m_sink.WaitingForDevice(limit); }
    void EndPhases() { m_sink.PhasesOver(); }

private:
    IDownloadSink& m_sink;
};

// Where a loop takes its items: the package file from an offset on, or an
// image held in memory.
class Payload {
public:
    Payload(CPackageFile& file, uint64_t start) : m_file(&file), m_start(start) {}
    explicit Payload(const CLoadedImage& image) : m_image(&image) {}
    // Copies up to count bytes from offset on to dst; returns how many there were.
    uint32_t CopyTo(uint64_t offset, uint8_t* dst, uint32_t count) const;

private:
    CPackageFile* m_file = nullptr;
    uint64_t m_start = 0;
    const CLoadedImage* m_image = nullptr;
};

// The packets of the sound or the database phase: size bytes each, taken in
// turn from the payload and transformed before they go.
struct Packets {
    Payload payload;
    uint32_t count;
    uint32_t size;
    void (*transform)(uint8_t* bytes, uint32_t size);
    uint32_t limitMs; // for each reply
};

// The exchanges under the retry rule, over the line a run holds:
// announcements with their echoes, stop-and-wait items with XOR checksums and
// the closing "END". Each returns its failure, or nothing when it went
// through. The retry count starts afresh with each of them and with each item
// taken; the noted bar position of a loop is shown once the next item is on
// the line.
class Transfer {
public:
    Transfer(ISerialLine& line, const IDeviceSearch& search, ProgressBar bar)
        : m_line(line), m_search(search), m_bar(bar)
    {
    }

    // The image's block count, with the bar at attemptPos at each attempt and
    // at offset once the echo is taken.
    std::optional<Failure> AnnounceImageCount(uint32_t count, int attemptPos, uint32_t offset);
    // The sound's packet count; the bar at offset once the echo is taken.
    std::optional<Failure> AnnounceSoundCount(uint16_t count, uint32_t offset);
    // The key word and the date word, whose failures add up, then the packet count.
    std::optional<Failure> AnnounceDatabase(uint16_t keyWord, const uint8_t dateWord[4], uint32_t count);

    // Each block's number, then the block; block k earns the position offset + k.
    // In both loops a byte that came before an item is sent fails the item as
    // out of step: it answers no item of its own.
    std::optional<Failure> SendBlocks(const Payload& payload, uint32_t count, uint32_t offset);
    // Each packet until it is taken; packet k earns offset + k, and a refused
    // packet k the position offset + k - 1 (not below offset). The log, when
    // given, gets the replies that did not take a packet.
    std::optional<Failure> SendPackets(const Packets& packets, uint32_t offset, CTestLog* log);
    // "END" and its ACK within the limit; the log, when given, says what came
    // instead.
    std::optional<Failure> SendEnd(uint32_t limitMs, CTestLog* log);

    // Reads a word within the limit; another word is a wrong reply.
    std::optional<Failure> ExpectWord(uint32_t limitMs, const char* word, const char* step);
    // A reply that did not come: the device's port may have gone with it.
    Failure NoAnswer(std::string step) const;

private:
    struct Announcement;
    std::optional<Failure> Announce(const Announcement& announcement, const char* step);
    // Reads the byte that follows an announcement's ACK: any byte but NAK goes on.
    std::optional<Failure> ReadFollowUp(uint32_t limitMs, const char* step);
    // Counts a failed reply; false once more than four failed.
    bool CountFailedReply();
    // The retry rule for a refused item.
    bool RetryRefusedItem();
    // A byte that came before the item was sent fails the step as out of step.
    std::optional<Failure> CheckInStep(const std::string& step);
    Failure Refused(std::string step) const;
    std::optional<Failure> SendUntilTaken(const std::function<void()>& send, uint32_t limitMs, const std::string& step);
    // Writes the payload (in m_buffer) with its checksum after it, in one write.
    void WriteWithChecksum(uint32_t size);
    void ShowNotedPos();

    ISerialLine& m_line;
    const IDeviceSearch& m_search;
    ProgressBar m_bar;
    uint8_t m_failedReplies = 0;
    std::optional<uint64_t> m_notedPos;
    // The items taken, and of how many, when an item was taken since.
    std::optional<std::pair<uint32_t, uint32_t>> m_notedItems;
    uint8_t m_buffer[kSoundPacketSize + 1] = {}; // the largest payload and its checksum
};
