// The two queries by which the download decides whether the device needs
// the sound data and the GPS database.
#include "protocol/Download.h"
#include "protocol/Link.h"

namespace {

constexpr uint32_t kSoundQueryLimitMs = 200;
constexpr uint32_t kSoundAnswerLimitMs = 1000;
constexpr uint32_t kDateQueryLimitMs = 100;
const char kNoDate[] = "000000";

} // namespace

std::string ReadDeviceSoundVersion(ISerialLine& port, IDeviceSearch& search)
{
    if (!SearchForDevice(search, kQuerySearchTries))
        port.Close();
    port.Open(search.LastPort(), kLinkBaud);
    if (!Handshake(port, kSoundQueryLimitMs)) {
        port.Close();
        return "000";
    }
    port.Purge();
    WriteWord(port, "VVR");
    const Answer answer = ReadCommandAnswer(port, kSoundAnswerLimitMs, "DAT");
    if (answer == Answer::Refused) {
        port.Close();
        return "00";
    }
    if (answer == Answer::Missing)
        port.Close(); // the read below then finds the port closed
    uint8_t version[2] = {};
    if (!port.ReadBytes(kSoundQueryLimitMs, version, sizeof version)) {
        port.Close();
        return "000";
    }
    port.WriteBytes(version, sizeof version);
    const std::string result = std::to_string(version[0]);
    // After an ACK of "END" the port stays open; the phase opens it anew.
    if (!ReadAck(port, kSoundQueryLimitMs) || !EndExchange(port, kSoundQueryLimitMs))
        port.Close();
    return result;
}

std::string ReadDeviceDbDate(ISerialLine& port, IDeviceSearch& search)
{
    uint8_t date[4] = {};
    const bool received = QueryExchange(port, search, "VBD", date, sizeof date, kDateQueryLimitMs);
    port.Close();
    if (!received)
        return kNoDate;
    const std::string text = DateWordText(date);
    return IsValidDateText(text) ? text : kNoDate;
}
