/*
 * Keeps the faults still to be committed and turns a drawn one into changed reply bytes. Take
 * searches in the order Add stored them and uses up one count of the first match; Distort then
 * works on the returned kind alone and shares no state with the list. A fault is therefore spent
 * once taken, even if its kind leaves the reply as it was.
 */
#include "devsim/lib/Faults.h"

namespace devsim {
namespace {

constexpr uint8_t kStrayByte = 0x00;

bool Matches(const Fault& fault, const std::string& command, Step step, int index)
{
    const bool commandMatches = command.empty() || fault.command == "*" || fault.command == command;
    // An index of -1 in the fault fits every index; any other value must be equal.
    const bool indexMatches = fault.index == -1 || fault.index == index;
    return fault.step == step && commandMatches && indexMatches;
}

} // namespace

void FaultBook::Add(const Fault& fault)
{
    if (fault.times != 0)
        m_faults.push_back(fault);
}

std::optional<FaultKind> FaultBook::Take(const std::string& command, Step step, int index)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!Matches(*it, command, step, index))
            continue;
        const FaultKind kind = it->kind;
        // Only a positive count is lowered: 2 allows two uses, and the entry goes with the second.
        // A negative count never changes, so that fault stays until Clear.
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return kind;
    }
    return std::nullopt;
}

Bytes Distort(std::optional<FaultKind> kind, Bytes reply)
{
    if (!kind || reply.empty())
        return reply;
    switch (*kind) {
    case FaultKind::Silent: return {};
    case FaultKind::WrongWord:
        reply.back() ^= 0x01; // "DAT" becomes "DAU", ACK becomes 0x07
        return reply;
    case FaultKind::Refuse: return {kNak};
    case FaultKind::ShortReply: return {reply.front()};
    case FaultKind::StrayByteBefore: reply.insert(reply.begin(), kStrayByte); return reply;
    case FaultKind::Doubled: reply.insert(reply.end(), reply.begin(), reply.end()); return reply;
    case FaultKind::StrayAck: return {kAck, kNak};
    case FaultKind::VersionZero:
    case FaultKind::BadDate:
    case FaultKind::Vanish:
    case FaultKind::VanishAfterReply:
    case FaultKind::Late: return reply;
    }
    return reply;
}

} // namespace devsim
