#include "serial/TracingLine.h"

#include <cctype>
#include <cerrno>
#include <utility>

TraceSink::TraceSink(const std::string& path) : m_file(std::fopen(path.c_str(), "w")), m_owned(true)
{
    if (!m_file)
        Fail();
}

TraceSink::TraceSink(std::FILE* stream) : m_file(stream), m_buffered(false) {}

TraceSink::~TraceSink()
{
    Close();
}

void TraceSink::Line(const std::string& text, Clock::time_point at)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at - m_start).count();
    // 1234567 microseconds become "1.234567 ". Stamps can run backwards in a shared sink, since a
    // held read arrives late with its own earlier time.
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld.%06lld ", static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000));
    std::lock_guard lock(m_mutex);
    m_buffer += stamp + text + '\n';
    if (!m_buffered || m_buffer.size() >= (1u << 20))
        FlushLocked();
}

void TraceSink::Flush()
{
    std::lock_guard lock(m_mutex);
    FlushLocked();
}

void TraceSink::Close()
{
    std::lock_guard lock(m_mutex);
    FlushLocked();
    if (!m_owned || !m_file)
        return;
    if (std::fclose(m_file) != 0)
        Fail();
    // fclose gives up the stream even when it fails, so the pointer is cleared either way and a
    // second Close does nothing.
    m_file = nullptr;
}

// The caller holds m_mutex, which is not recursive, so Line and Close call this and not Flush. The
// buffer is emptied even after a failed write, which keeps it from growing without end.
void TraceSink::FlushLocked()
{
    if (m_file && !m_buffer.empty()) {
        if (std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size() || std::fflush(m_file) != 0)
            Fail();
    }
    m_buffer.clear();
}

void TraceSink::Fail()
{
    int none = 0;
    // Only a 0 is replaced, so the first failure's code survives later ones. EIO stands in for an
    // errno of 0, which would read as success.
    m_error.compare_exchange_strong(none, errno != 0 ? errno : EIO);
}

namespace {

std::string Hex(const uint8_t* data, uint32_t count)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(count * 3);
    for (uint32_t i = 0; i < count; ++i) {
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 15];
        hex += ' ';
    }
    if (!hex.empty())
        hex.pop_back();
    return hex;
}

constexpr std::size_t kWordLetters = 3;

bool IsWordLetters(const uint8_t* data, uint32_t count)
{
    if (count != kWordLetters)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isupper(data[i]))
            return false;
    return true;
}

const char* SearchText(SearchError error)
{
    switch (error) {
    case SearchError::None: return "found";
    case SearchError::NoPorts: return "no ports";
    case SearchError::NotFound: break;
    }
    return "not found";
}

} // namespace

TracingLine::TracingLine(ISerialLine& line, IDeviceSearch& search, TraceSink& sink, bool bytes)
    : m_line(line), m_search(search), m_sink(sink), m_bytes(bytes)
{
}

TracingLine::~TracingLine()
{
    FlushLetters();
    RecordHeldRead();
}

void TracingLine::Record(const std::string& text)
{
    RecordHeldRead();
    RecordAs(m_step, text, TraceSink::Clock::now());
}

void TracingLine::RecordAs(const std::string& step, const std::string& text, TraceSink::Clock::time_point at)
{
    m_sink.Line(m_port + (step.empty() ? "" : " [" + step + "]") + " " + text, at);
}

// With m_bytes off, a 128-byte payload becomes "128 bytes". A word shows as letters and hex either
// way: "> ABC (41 42 43)".
std::string TracingLine::BytesText(const char* direction, const uint8_t* data, uint32_t count) const
{
    std::string text = std::string(direction) + " ";
    if (IsWordLetters(data, count))
        text += std::string(data, data + count) + " (" + Hex(data, count) + ")";
    else if (m_bytes || count <= 3)
        text += Hex(data, count);
    else
        text += std::to_string(count) + " bytes";
    return text;
}

void TracingLine::RecordBytes(const char* direction, const uint8_t* data, uint32_t count)
{
    Record(BytesText(direction, data, count));
}

// There is room for one read, so an earlier one is written first. The step is copied because the
// next word may change m_step before this is recorded.
void TracingLine::HoldRead(const uint8_t* data, uint32_t count)
{
    RecordHeldRead();
    m_heldRead = HeldRead{TraceSink::Clock::now(), m_step, std::string(data, data + count)};
}

void TracingLine::RecordHeldRead()
{
    if (!m_heldRead)
        return;
    // Step and time are those of the read, but RecordAs uses the current m_port, so this has to
    // run before m_port changes.
    const HeldRead read = *std::exchange(m_heldRead, std::nullopt);
    const auto* data = reinterpret_cast<const uint8_t*>(read.bytes.data());
    RecordAs(read.step, BytesText("<", data, static_cast<uint32_t>(read.bytes.size())), read.at);
}

void TracingLine::FlushLetters()
{
    if (m_letters.empty())
        return;
    const std::string letters = std::exchange(m_letters, {});
    RecordBytes(">", reinterpret_cast<const uint8_t*>(letters.data()), static_cast<uint32_t>(letters.size()));
}

LineError TracingLine::Open(const std::string& portName, uint32_t baudRate)
{
    FlushLetters();
    RecordHeldRead(); // under the port it came from
    const LineError error = m_line.Open(portName, baudRate);
    m_port = portName;
    m_step.clear();
    // A first open at 9600 gets no speed note; a following one at 115200 does, even if the first
    // failed.
    Record("open at " + std::to_string(baudRate) + " baud" + (m_baud && m_baud != baudRate ? " (speed change)" : "") +
           (error == LineError::None ? "" : std::string(": failed (") + LineErrorName(error) + ")"));
    m_baud = baudRate;
    return error;
}

void TracingLine::Close()
{
    FlushLetters();
    m_line.Close();
    Record("close");
    m_sink.Flush();
}

ReadResult TracingLine::ReadByte(uint32_t limitMs, uint8_t* byte)
{
    FlushLetters();
    const ReadResult came = m_line.ReadByte(limitMs, byte);
    if (came)
        HoldRead(byte, 1);
    else
        RecordFailedRead("time-out: no byte within " + std::to_string(limitMs) + " ms");
    return came;
}

ReadResult TracingLine::ReadBytes(uint32_t limitMs, uint8_t* buf, uint32_t count)
{
    FlushLetters();
    const ReadResult came = m_line.ReadBytes(limitMs, buf, count);
    if (came)
        HoldRead(buf, came.got);
    else
        RecordFailedRead("time-out: none of " + std::to_string(count) + " bytes within " + std::to_string(limitMs) +
                         " ms");
    return came;
}

void TracingLine::RecordFailedRead(const std::string& timeOut)
{
    Record(m_line.Lost() ? "port gone" : timeOut);
}

WriteResult TracingLine::WriteByte(uint8_t byte)
{
    const WriteResult result = m_line.WriteByte(byte);
    // Words go out one letter at a time: they are shown whole, and the third
    // letter of one begins the step it names.
    if (!std::isupper(byte)) {
        // Any other byte ends an unfinished word: a waiting A and B are recorded as "> 41 42" and
        // the step stays as it was.
        FlushLetters();
        RecordBytes(">", &byte, 1);
        return result;
    }
    m_letters += static_cast<char>(byte);
    if (m_letters.size() == kWordLetters) {
        // Set before the flush, so that the word's own record already stands under the step it
        // begins.
        m_step = m_letters;
        FlushLetters();
    }
    return result;
}

WriteResult TracingLine::WriteBytes(const uint8_t* buf, uint32_t count)
{
    FlushLetters();
    const WriteResult result = m_line.WriteBytes(buf, count);
    // Only a block that is exactly one word begins a step; letters sent singly before it do not
    // count towards it.
    if (IsWordLetters(buf, count))
        m_step.assign(buf, buf + count);
    RecordBytes(">", buf, count);
    return result;
}

void TracingLine::DiscardInputFor(uint32_t limitMs)
{
    FlushLetters();
    m_line.DiscardInputFor(limitMs);
    Record("drain for " + std::to_string(limitMs) + " ms");
}

// Only bytes that were waiting are recorded: the check finds nothing on
// almost every item.
uint32_t TracingLine::ReadWaiting(uint8_t* buf, uint32_t count)
{
    const uint32_t got = m_line.ReadWaiting(buf, count);
    if (got > 0) {
        FlushLetters();
        RecordBytes("< waiting", buf, got);
    }
    return got;
}

void TracingLine::Purge()
{
    FlushLetters();
    m_line.Purge();
    Record("purge");
}

SearchResult TracingLine::Find(uint8_t beacon, uint32_t baudRate, int tries)
{
    FlushLetters();
    RecordHeldRead(); // under the port it came from
    const SearchResult result = m_search.Find(beacon, baudRate, tries);
    // Read after the search, so that this record and later ones carry the port it reports.
    m_port = m_search.LastPort();
    m_step.clear();
    Record("search for beacon " + Hex(&beacon, 1) + " at " + std::to_string(baudRate) + " baud, " +
           std::to_string(tries) + " tries: " + SearchText(result.error));
    m_baud = baudRate;
    return result;
}
