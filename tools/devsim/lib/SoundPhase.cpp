#include "devsim/lib/Exchanges.h"

namespace devsim {
namespace {

// The sound version record: the last 12 bytes of the sound data; in the
// device's form its first two bytes are the version.
constexpr size_t kVersionRecordLength = 12;

} // namespace

void SoundPhase::Begin()
{
    Reply(Step::Answer, Word("SYN"));
    ExpectWord("SYN", [this] {
        Reply(Step::Ready, Word("RDY"));
        ExpectAnnouncement(2, true, -1,
                           [this](const Bytes& count) { ExpectPackets(Le16Value(count.data()), 1024, false); });
    });
}

void SoundPhase::Completed()
{
    Config& config = m_link.DeviceConfig();
    const Bytes& sound = m_link.Keep().sound;
    if (config.soundAfterDownload != 0) {
        config.soundVersion = config.soundAfterDownload;
    } else if (sound.size() >= kVersionRecordLength) {
        config.soundVersion = Le16Value(&sound[sound.size() - kVersionRecordLength]);
    }
}

} // namespace devsim
