#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "serial/DeviceSearch.h"
#include "serial/SerialLine.h"

// Where traces go: a file, or a stream such as stderr. Lines are kept in
// memory and written in large pieces (when the buffer fills, and at the end),
// so that tracing does not slow the line; an unbuffered sink writes each line
// at once. Several lines (one per device) may share one sink.
class TraceSink {
public:
    using Clock = std::chrono::steady_clock;

    // Opens path for writing; Ok() says whether that worked.
    explicit TraceSink(const std::string& path);
    // Writes to an open stream that it does not close (stderr), one line at a time.
    explicit TraceSink(std::FILE* stream);
    // Closes as Close does.
    ~TraceSink();
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

    // True while the open and every write, flush and close so far worked.
    bool Ok() const { return m_error == 0; }
    // errno of the first failure; 0 when there was none.
    int Error() const { return m_error; }
    // Appends one line (without its newline), prefixed with the microseconds
    // from the sink's making to `at`.
    void Line(const std::string& text, Clock::time_point at = Clock::now());
    void Flush();
    // Writes what is kept and closes a file the sink opened (its later lines
    // are dropped). Ok() then says whether the whole trace reached the file.
    void Close();

private:
    void FlushLocked();
    void Fail();

    std::mutex m_mutex;
    std::atomic<int> m_error{0};
    std::FILE* m_file = nullptr;
    bool m_owned = false;
    bool m_buffered = true;
    std::string m_buffer;
    const Clock::time_point m_start = Clock::now();
};

// A line that records what crosses another line: opens (with the speed),
// closes, purges, the device searches of the search it wraps along with the
// line, every byte in both directions and every time-out, each under the step
// it belongs to: the last protocol word (three upper-case letters) the host
// wrote. With bytes off (the -v view), payloads
// longer than a word are summed up by their length.
//
// The bytes a read brought are kept, with the time they came, and written to
// the sink after the line's next operation: formatting them before the host
// answers would add to every turnaround.
class TracingLine : public ISerialLine, public IDeviceSearch {
public:
    TracingLine(ISerialLine& line, IDeviceSearch& search, TraceSink& sink, bool bytes = true);
    ~TracingLine() override;
    TracingLine(const TracingLine&) = delete;
    TracingLine& operator=(const TracingLine&) = delete;

    LineError Open(const std::string& portName, uint32_t baudRate) override;
    void Close() override;
    ReadResult ReadByte(uint32_t limitMs, uint8_t* byte) override;
    ReadResult ReadBytes(uint32_t limitMs, uint8_t* buf, uint32_t count) override;
    void DiscardInputFor(uint32_t limitMs) override;
    uint32_t ReadWaiting(uint8_t* buf, uint32_t count) override;
    WriteResult WriteByte(uint8_t byte) override;
    WriteResult WriteBytes(const uint8_t* buf, uint32_t count) override;
    void Purge() override;
    bool Lost() const override { return m_line.Lost(); }
    SearchResult Find(uint8_t beacon, uint32_t baudRate, int tries) override;
    std::string LastPort() const override { return m_search.LastPort(); }
    std::vector<std::string> ListPorts() const override { return m_search.ListPorts(); }
    bool PortPresent(const std::string& port) const override { return m_search.PortPresent(port); }
    void ReleaseClaim() override { m_search.ReleaseClaim(); }

private:
    struct HeldRead {
        TraceSink::Clock::time_point at;
        std::string step;
        std::string bytes;
    };

    void Record(const std::string& text);
    void RecordAs(const std::string& step, const std::string& text, TraceSink::Clock::time_point at);
    std::string BytesText(const char* direction, const uint8_t* data, uint32_t count) const;
    void RecordBytes(const char* direction, const uint8_t* data, uint32_t count);
    // Records the letters of a word written so far, if any.
    void FlushLetters();
    void HoldRead(const uint8_t* data, uint32_t count);
    void RecordHeldRead();
    // A read that got nothing: its time-out, or that the port has gone.
    void RecordFailedRead(const std::string& timeOut);

    ISerialLine& m_line;
    IDeviceSearch& m_search;
    TraceSink& m_sink;
    const bool m_bytes;
    std::string m_port;
    uint32_t m_baud = 0;
    std::string m_step;    // the last word written
    std::string m_letters; // letters of a word being written one byte at a time
    std::optional<HeldRead> m_heldRead;
};
