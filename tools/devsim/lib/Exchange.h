#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "devsim/lib/Faults.h"
#include "devsim/lib/SimDevice.h"
#include "devsim/lib/Wire.h"

namespace devsim {

// What an exchange may do with the device around it.
class Link {
public:
    virtual ~Link() = default;
    // The fault set for this step, used once.
    virtual std::optional<FaultKind> TakeFault(const std::string& command, Step step, int index) = 0;
    // Sends a reply shaped by the fault (Vanish unplugs the device), delay
    // after the byte that prompted it at the earliest; returns the bytes that
    // went out.
    virtual Bytes Send(const Bytes& reply, std::optional<FaultKind> fault, Nanos delay) = 0;
    // The reply just sent refused an item, which the host will send again.
    virtual void MarkRefusal() = 0;
    virtual Config& DeviceConfig() = 0;
    virtual Received& Keep() = 0;
    virtual Nanos Now() const = 0;
};

Bytes Word(const char* word);
Bytes Le16(uint16_t value);
Bytes Le32(uint32_t value);
uint16_t Le16Value(const uint8_t* bytes);
uint32_t Le32Value(const uint8_t* bytes);

// The device's side of one exchange after its command word: a chain of
// expectations (so many bytes, or a word), each with what to do when it is
// met. Subclasses chain them from Begin.
class Exchange {
public:
    Exchange(Link& link, std::string command) : m_link(link), m_command(std::move(command)) {}
    virtual ~Exchange() = default;
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // The command word came: answer it.
    virtual void Begin() = 0;
    // One byte from the host.
    void OnByte(uint8_t byte);
    // A timer of the exchange itself (kNever: none), and its expiry.
    virtual Nanos NextTimer() const { return kNever; }
    virtual void OnTimer(Nanos /*now*/) {}
    // True while the device sends on its own and the host is rightly silent.
    virtual bool Busy() const { return false; }
    bool Finished() const { return m_finished; }

protected:
    using BytesHandler = std::function<void(const Bytes&)>;
    using ByteHandler = std::function<void(uint8_t)>;
    using WordHandler = std::function<void()>;

    // The next count bytes, whatever they are.
    void Expect(size_t count, BytesHandler then);
    void ExpectByte(ByteHandler then);
    // Skips bytes until the three letters of word came in a row; the word
    // is recorded as a command.
    void ExpectWord(const char* word, WordHandler then);
    // "END" answered by ACK; a completed exchange then calls Completed.
    void ExpectEnd();
    // What a completed exchange changes in what the device reports.
    virtual void Completed() {}

    // The fault set for this step of the exchange, used once.
    std::optional<FaultKind> TakeFault(Step step, int index = -1);
    // Sends a reply at step, shaped by the fault and as late as the device's
    // slowness or a Late fault makes it.
    Bytes Send(Step step, const Bytes& reply, std::optional<FaultKind> fault);
    // The same with any fault set for the step.
    Bytes Reply(Step step, const Bytes& reply, int index = -1);
    // Sends ACK at step; true when ACK went out as it is, in time.
    bool ReplyAck(Step step, int index = -1);
    void Finish() { m_finished = true; }

    Link& m_link;
    const std::string m_command;

private:
    size_t m_count = 0;
    Bytes m_buffer;
    BytesHandler m_then;
    std::string m_word; // set while waiting for a word
    WordHandler m_onWord;
    bool m_finished = false;
};

// The exchange that a command word starts; nullptr for an unknown word.
std::unique_ptr<Exchange> MakeExchange(const std::string& command, Link& link);
// The GPS image sent without its "FSW" command. With sendReady the device
// starts by sending "RDY"; without, the announcement is already coming.
std::unique_ptr<Exchange> MakeGpsWithoutCommand(Link& link, bool sendReady);

} // namespace devsim
