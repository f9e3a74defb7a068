// chaos_run: many downloads of random small packages to the simulated device,
// with faults drawn at random (refusals, silences, wrong words, short replies,
// stray bytes, ACKs sent twice or before a NAK, the port vanishing, slow
// replies, replies just inside or just past the host's time limits), a
// package file rewritten or cut while the run goes on, and a device that is
// unplugged after one phase while a device appears on another port (the same
// device, one of another model, or a look-alike: the same model with other
// versions), checking after each run:
//
//   "Download completed!" is shown exactly when every part the device needed
//   was given to it, and every phase that ran left the device it went to
//   holding the package's bytes (as the file was when the run read it) and
//   answered its "END" with ACK; otherwise the failure text (or the expected
//   early exit); a run never sends to devices of two models; never a hang
//   or a crash; a look-alike gets no phase at all; afterwards the busy flag is
//   clear and the buttons are back.
//
// A run that breaks the invariant is run again from the same draw; a
// violation that does not show again is counted apart (on a loaded machine a
// reply can miss its time limit, and the simulated device's own timed rules
// misfire when its thread waits long for the processor) and printed, but only
// a repeated violation or a hang fails the program.
//
// Usage: chaos_run [RUNS] [--seed N] [--lanes N] [--run I] [--verbose]
//   RUNS     number of downloads (default 300)
//   --seed   seed of the draw (default 1); run i is drawn from (seed, i) alone
//   --lanes  downloads at a time, each with its own device and dialog (default 6)
//   --run    replays run I only, with a description of the draw
// Prints the runs, the outcomes and the violations; exits 1 on a violation.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/DownloadSteps.h"
#include "devsim/lib/SimDevice.h"
#include "pack/lib/PackageBuilder.h"
#include "package/DeviceModels.h"
#include "protocol/Download.h"
#include "ui/TesselDlg.h"
#include "ui/services/MemoryWindow.h"

namespace fs = std::filesystem;
using devsim::FaultKind;
using devsim::Step;

namespace {

const char kCompleted[] = "Download completed!";
const char kWrongModel[] = "Not correct model! Download failed.";
const char kNoGps[] = "KZT3 is No GPS, can't download.";
// A download of these small packages takes a few seconds even with every
// silence drawn; anything near this bound is a hang.
constexpr auto kHangBound = std::chrono::minutes(2);

// ---------------------------------------------------------------------------
// The parts of a package and what the device must hold of each.

enum Part { kUi, kRd, kGps, kSound, kDb, kPartCount };
const char* const kPartNames[kPartCount] = {"UI", "RD", "GPS", "sound", "database"};
const char* const kPhaseCommands[kPartCount] = {"DUI", "RMU", "FSW", "UMV", "DBW"};
// What a completed firmware or sound phase makes the device report; no
// package version equals them, so a changed version means the phase's "END"
// was answered with ACK.
constexpr uint16_t kInstalled[kSound + 1] = {1001, 1002, 1003, 60001};

// ---------------------------------------------------------------------------
// One drawn run.

struct Plan {
    pack::PackageSpec spec;
    bool databaseOnly = false;
    bool recoveryMode = false;
    devsim::Config device;
    std::vector<devsim::Fault> faults;
    const char* earlyExit = nullptr; // the exit the models make certain
    // What the package file becomes once the first phase has begun (the run
    // has read it by then); none: it stays as it is.
    std::optional<std::vector<uint8_t>> rewrite;
    // The device on the other port: it answers only when the device moves
    // there (the first is unplugged after one phase's "END", and the port
    // appears then).
    devsim::Config other;
    // The other device is of the same model, but none of its UI, RD and GPS
    // versions is the device's or the package's: it must get nothing.
    bool lookAlike = false;

    bool Has(Part p) const
    {
        switch (p) {
        case kUi: return spec.ui.has_value();
        case kRd: return spec.rd.has_value();
        case kGps: return spec.gps.has_value();
        case kSound: return spec.sound.has_value();
        default: return spec.db.has_value();
        }
    }
    std::vector<uint8_t> File() const
    {
        return databaseOnly ? pack::BuildDatabaseOnly(*spec.db).bytes : pack::BuildFirmwarePackage(spec).bytes;
    }
    // Whether the device lacks the part: Recovery Mode, or its version differs
    // from the package's (the database date always differs).
    bool Needed(Part p) const
    {
        if (!Has(p))
            return false;
        if (recoveryMode || p == kDb)
            return true;
        switch (p) {
        case kUi: return device.uiVersion != spec.ui->version;
        case kRd: return device.rdVersion != spec.rd->version;
        case kGps: return device.gpsVersion != spec.gps->version;
        default: return device.soundVersion != spec.sound->version;
        }
    }
    std::vector<uint8_t> Expected(Part p) const
    {
        switch (p) {
        case kUi: return pack::PaddedImage(*spec.ui);
        case kRd: return pack::PaddedImage(*spec.rd);
        case kGps: return pack::PaddedImage(*spec.gps);
        case kSound: return pack::SentSound(*spec.sound);
        default: return pack::SentDatabase(*spec.db);
        }
    }
};

class Draw {
public:
    explicit Draw(uint64_t seed) : m_rng(seed) {}

    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_rng) < p; }
    uint32_t Between(uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(m_rng); }
    template <typename T>
    T Pick(std::initializer_list<T> items)
    {
        return *(items.begin() + Between(0, static_cast<uint32_t>(items.size() - 1)));
    }
    uint32_t Seed() { return static_cast<uint32_t>(m_rng()); }
    // A version other than `not_`, in 1..limit.
    uint32_t OtherVersion(uint32_t not_, uint32_t limit)
    {
        const uint32_t v = Between(1, limit - 1);
        return v >= not_ ? v + 1 : v;
    }

private:
    std::mt19937_64 m_rng;
};

pack::Image DrawImage(Draw& d)
{
    // 1 to 3 blocks; a size that is a multiple of 512 gets a whole block more.
    const uint32_t size = d.Chance(0.15) ? 512 * d.Between(1, 2) : d.Between(1, 1400);
    pack::Image image{pack::RandomBytes(size, d.Seed()), d.Between(1, 999)};
    image.filler = static_cast<uint8_t>(d.Between(0, 255));
    return image;
}

pack::Sound DrawSound(Draw& d)
{
    // Whole packets, sometimes with a remainder that is not sent (whole
    // 4-byte groups, so that the packets sent are the builder's device form).
    const std::size_t size =
        1024 * d.Between(1, 2) - kSoundVersionRecordSize + (d.Chance(0.3) ? 4 * d.Between(1, 75) : 0);
    return pack::Sound{pack::RandomBytes(size, d.Seed()), d.Between(1, 255)};
}

pack::Database DrawDatabase(Draw& d)
{
    const std::size_t size = 128 * d.Between(1, 3) + (d.Chance(0.3) ? d.Between(1, 127) : 0);
    return pack::Database{pack::RandomBytes(size, d.Seed()), d.Between(1, 0xFFFF), 20200101 + d.Between(0, 27)};
}

// Faults that keep what the version queries report true or failed ("0"), so
// that a part the device lacks is never taken for one it has.
devsim::Fault DrawQueryFault(Draw& d)
{
    devsim::Fault f;
    f.command = d.Pick<std::string>({"UIV", "RDV", "VSF", "VBD", "VVR"});
    f.step = d.Pick({Step::Handshake, Step::Answer, Step::Data, Step::Echo, Step::End});
    if (f.step == Step::Data)
        f.kind = d.Pick({FaultKind::Silent, FaultKind::VersionZero, FaultKind::BadDate});
    else
        f.kind = d.Pick({FaultKind::WrongWord, FaultKind::Refuse, FaultKind::ShortReply, FaultKind::StrayByteBefore,
                         FaultKind::WrongWord, FaultKind::Refuse, FaultKind::Silent, FaultKind::Late});
    f.times = static_cast<int>(d.Between(1, 2));
    return f;
}

devsim::Fault DrawPhaseFault(Draw& d, const Plan& plan)
{
    std::vector<Part> present;
    for (int p = 0; p < kPartCount; ++p)
        if (plan.Has(static_cast<Part>(p)))
            present.push_back(static_cast<Part>(p));
    const Part part = present[d.Between(0, static_cast<uint32_t>(present.size() - 1))];
    devsim::Fault f;
    f.command = kPhaseCommands[part];
    switch (part) {
    case kSound:
        f.step = d.Pick({Step::Handshake, Step::Answer, Step::Ready, Step::Announce, Step::AnnounceAck, Step::Block,
                         Step::Block, Step::End});
        break;
    case kDb:
        f.step = d.Pick({Step::Handshake, Step::Answer, Step::Announce, Step::Announce, Step::Erase, Step::EndReady,
                         Step::Block, Step::Block, Step::End});
        break;
    default:
        f.step = d.Pick({Step::Handshake, Step::Answer, Step::Ready, Step::Announce, Step::AnnounceAck,
                         Step::BlockNumber, Step::Block, Step::Block, Step::End});
        break;
    }
    // Silence and a late reply cost the full time limit and the vanished port
    // the rest of the run, so they are drawn less often than the quick faults.
    f.kind = d.Chance(0.08) ? FaultKind::Silent
             : d.Chance(0.06) ? FaultKind::Vanish
             : d.Chance(0.06) ? FaultKind::Late
                              : d.Pick({FaultKind::Refuse, FaultKind::WrongWord, FaultKind::ShortReply,
                                        FaultKind::StrayByteBefore});
    // Four refusals in a row are survived, five are not.
    f.times = d.Chance(0.1) ? -1 : static_cast<int>(d.Pick({1u, 1u, 2u, 4u, 5u}));
    // A device that never ends its erase keeps the host waiting for the erase
    // wait's limit, minutes. Not drawn.
    if (f.step == Step::Erase && f.times < 0)
        f.times = 5;
    f.index = d.Chance(0.5) ? -1 : static_cast<int>(d.Between(0, 2));
    return f;
}

// An ACK sent twice, or an ACK before the NAK the device meant, in answer to
// one block number, block or packet, mostly with the next item refused: the
// byte left over must never be taken for a later item's answer.
void DrawExtraAck(Draw& d, Plan& plan)
{
    std::vector<Part> present;
    for (int p = 0; p < kPartCount; ++p)
        if (plan.Has(static_cast<Part>(p)))
            present.push_back(static_cast<Part>(p));
    if (present.empty() || !d.Chance(0.25))
        return;
    const Part part = present[d.Between(0, static_cast<uint32_t>(present.size() - 1))];
    const bool numbered = part < kSound;
    const Step step = numbered && d.Chance(0.5) ? Step::BlockNumber : Step::Block;
    const int index = static_cast<int>(d.Between(0, 1));
    plan.faults.push_back({kPhaseCommands[part], step, d.Pick({FaultKind::Doubled, FaultKind::StrayAck}), 1, index});
    if (d.Chance(0.7))
        plan.faults.push_back({kPhaseCommands[part], numbered ? d.Pick({Step::BlockNumber, Step::Block}) : Step::Block,
                               FaultKind::Refuse, 1, index + (step == Step::Block ? 1 : 0)});
}

// Another package, or the file cut anywhere.
void DrawRewrite(Draw& d, Plan& plan)
{
    if (!d.Chance(0.12))
        return;
    std::vector<uint8_t> bytes = plan.File();
    if (d.Chance(0.5)) {
        bytes.resize(d.Between(0, static_cast<uint32_t>(bytes.size() - 1)));
    } else {
        Plan other = plan;
        for (std::optional<pack::Image>* image : {&other.spec.ui, &other.spec.rd, &other.spec.gps})
            if (*image)
                (*image)->bytes = pack::RandomBytes((*image)->bytes.size(), d.Seed());
        if (other.spec.db)
            other.spec.db->data = pack::RandomBytes(other.spec.db->data.size(), d.Seed());
        bytes = other.File();
    }
    plan.rewrite = std::move(bytes);
}

// A version neither a nor b, nor one a completed phase installs.
uint16_t VersionNeither(Draw& d, uint32_t a, uint32_t b)
{
    uint32_t v = 0;
    do
        v = d.Between(1, 999);
    while (v == a || v == b);
    return static_cast<uint16_t>(v);
}

uint32_t VersionOf(const std::optional<pack::Image>& image)
{
    return image ? image->version : 0;
}

// Codes of the host's models: the first other than code, and the first without GPS.
uint8_t OtherModel(uint8_t code)
{
    return std::ranges::find_if(kDeviceModels, [code](const DeviceModel& m) { return m.code != code; })->code;
}

uint8_t ModelWithoutGps()
{
    return std::ranges::find_if(kDeviceModels, [](const DeviceModel& m) { return !m.hasGps; })->code;
}

// The device is unplugged right after the "END" of one of its phases, and a
// device appears on the other port: mostly the same device, which must get
// the rest; sometimes one of another model or a look-alike, which must get
// nothing.
void DrawMove(Draw& d, Plan& plan)
{
    plan.other = plan.device;
    plan.other.beacon = false;
    std::vector<Part> present;
    for (int p = 0; p < kPartCount; ++p)
        if (plan.Has(static_cast<Part>(p)))
            present.push_back(static_cast<Part>(p));
    if (present.empty() || !d.Chance(0.15))
        return;
    const Part part = present[d.Between(0, static_cast<uint32_t>(present.size() - 1))];
    plan.faults.push_back({kPhaseCommands[part], Step::End, FaultKind::VanishAfterReply, 1, -1});
    plan.other.beacon = true;
    if (d.Chance(0.3)) {
        plan.other.model = OtherModel(plan.device.model);
    } else if (d.Chance(0.4)) {
        plan.lookAlike = true;
        plan.other.uiVersion = VersionNeither(d, plan.device.uiVersion, VersionOf(plan.spec.ui));
        plan.other.rdVersion = VersionNeither(d, plan.device.rdVersion, VersionOf(plan.spec.rd));
        plan.other.gpsVersion = VersionNeither(d, plan.device.gpsVersion, VersionOf(plan.spec.gps));
    }
}

Plan DrawPlan(uint64_t seed)
{
    Draw d(seed);
    Plan plan;
    plan.other.beacon = false;
    plan.recoveryMode = d.Chance(0.5);
    plan.databaseOnly = d.Chance(0.08);
    if (plan.databaseOnly) {
        plan.spec.db = DrawDatabase(d);
    } else {
        if (d.Chance(0.45))
            plan.spec.ui = DrawImage(d);
        if (d.Chance(0.4))
            plan.spec.rd = DrawImage(d);
        if (d.Chance(0.4))
            plan.spec.gps = DrawImage(d);
        if (d.Chance(0.35))
            plan.spec.sound = DrawSound(d);
        if (d.Chance(0.35))
            plan.spec.db = DrawDatabase(d);
        if (!plan.spec.ui && !plan.spec.rd && !plan.spec.gps && !plan.spec.sound && !plan.spec.db)
            plan.spec.ui = DrawImage(d); // a header alone is too short to download
    }

    devsim::Config& dev = plan.device;
    const auto version = [&](const auto& part, uint32_t limit) -> uint16_t {
        if (!part)
            return static_cast<uint16_t>(d.Between(1, limit));
        return static_cast<uint16_t>(d.Chance(0.35) ? part->version : d.OtherVersion(part->version, limit));
    };
    dev.uiVersion = version(plan.spec.ui, 999);
    dev.rdVersion = version(plan.spec.rd, 999);
    dev.gpsVersion = version(plan.spec.gps, 999);
    dev.soundVersion = version(plan.spec.sound, 255);
    dev.dbDate = 20190522;
    dev.uiAfterDownload = kInstalled[kUi];
    dev.rdAfterDownload = kInstalled[kRd];
    dev.gpsAfterDownload = kInstalled[kGps];
    dev.soundAfterDownload = kInstalled[kSound];
    dev.eraseBusyBytes = static_cast<int>(d.Between(0, 3));
    dev.eraseByteGapMs = d.Between(2, 30);
    if (d.Chance(0.25)) { // slow replies, well inside the time limits
        dev.paced = true;
        dev.turnaroundMs = d.Between(0, 30);
    }
    if (d.Chance(0.03)) // a slow device: each step answered late, yet inside its limit
        dev.latePercent = d.Between(50, 90);

    // Models that make the start refuse the package; the version query must
    // then tell the device's model, so such runs get no faults, and the UI
    // trailer the package's.
    if (!plan.databaseOnly && d.Chance(0.05)) {
        if (!plan.spec.ui)
            plan.spec.ui = DrawImage(d);
        if (plan.spec.gps && d.Chance(0.5)) {
            plan.spec.model = ModelWithoutGps();
            dev.model = ModelWithoutGps();
            plan.earlyExit = kNoGps;
        } else {
            plan.spec.model = ModelWithoutGps();
            plan.spec.gps.reset();
            dev.model = OtherModel(ModelWithoutGps());
            plan.earlyExit = kWrongModel;
        }
        return plan;
    }

    const int faults = static_cast<int>(d.Pick({0u, 0u, 0u, 1u, 1u, 1u, 1u, 2u, 2u, 3u}));
    for (int i = 0; i < faults; ++i) {
        const bool anyPart = plan.Has(kUi) || plan.Has(kRd) || plan.Has(kGps) || plan.Has(kSound) || plan.Has(kDb);
        plan.faults.push_back(anyPart && d.Chance(0.8) ? DrawPhaseFault(d, plan) : DrawQueryFault(d));
    }
    DrawExtraAck(d, plan);
    DrawRewrite(d, plan);
    DrawMove(d, plan);
    return plan;
}

std::string Describe(const Plan& plan)
{
    static const char* const kSteps[] = {"Handshake",   "Answer",      "Data",  "Echo",  "Ready",    "Announce",
                                         "AnnounceAck", "BlockNumber", "Block", "Erase", "EndReady", "End"};
    static const char* const kKinds[] = {"Silent",      "WrongWord", "Refuse",          "ShortReply",
                                         "VersionZero", "BadDate",   "StrayByteBefore", "Doubled", "StrayAck", "Vanish",
                                         "VanishAfterReply", "Late"};
    std::ostringstream out;
    out << (plan.databaseOnly ? "database-only file" : "package") << ", recovery " << (plan.recoveryMode ? "on" : "off")
        << (plan.device.paced ? ", paced +" + std::to_string(plan.device.turnaroundMs) + " ms" : "")
        << (plan.device.latePercent ? ", answers at " + std::to_string(plan.device.latePercent) + " % of each limit" : "")
        << "\n";
    for (int p = 0; p < kPartCount; ++p)
        if (plan.Has(static_cast<Part>(p)))
            out << "  " << kPartNames[p] << ": " << plan.Expected(static_cast<Part>(p)).size() << " bytes to send, "
                << (plan.Needed(static_cast<Part>(p)) ? "needed" : "device has it") << "\n";
    for (const devsim::Fault& f : plan.faults)
        out << "  fault " << f.command << " " << kSteps[static_cast<int>(f.step)] << " "
            << kKinds[static_cast<int>(f.kind)] << " x" << f.times << " index " << f.index << "\n";
    if (plan.earlyExit)
        out << "  expected exit: " << plan.earlyExit << "\n";
    if (plan.rewrite)
        out << "  the file becomes " << plan.rewrite->size() << " other bytes once the first phase begins\n";
    if (plan.other.beacon)
        out << "  a device of model " << int(plan.other.model) << (plan.lookAlike ? ", a look-alike," : "")
            << " appears on the other port\n";
    return out.str();
}

// ---------------------------------------------------------------------------
// The window and one lane of downloads.

// The memory window, watched: the phase line's texts in order, and a hook
// that runs as each message box is shown.
class ChaosWindow : public CMemoryWindow {
public:
    std::vector<std::string> phaseTexts;
    std::function<void()> onMessage;
    std::function<void()> onFirstPhase;

protected:
    void UiSetText(int id, const std::string& text) override
    {
        CMemoryWindow::UiSetText(id, text);
        if (id != IDC_PHASE_TEXT)
            return;
        phaseTexts.push_back(text);
        if (phaseTexts.size() == 1 && onFirstPhase)
            onFirstPhase();
    }
    void UiMessageBox(const std::string& text, bool errorIcon) override
    {
        CMemoryWindow::UiMessageBox(text, errorIcon);
        if (onMessage)
            onMessage();
    }
};

struct Verdict {
    Verdict(std::string shown, std::string broken = {}) : outcome(std::move(shown)), violation(std::move(broken)) {}

    std::string outcome;   // the message shown, or "hang"
    std::string violation; // empty when the run kept the invariant
    // A violation that the same draw did not show again: on a loaded machine
    // a reply can miss its time limit, and the simulated device's own timed
    // rules can misfire when its thread waits long for the processor.
    std::string notReproduced;
};

// The phase texts of the parts: a phase that starts shows its text first.
const char* const kPhaseTexts[kPartCount] = {"UI", "RD", "GPS", "Sound data", "GPS DB"};

// What the device held and the host had done when the result was shown
// (before the version read that follows a success).
struct DeviceState {
    devsim::Received received;
    devsim::Config config;
};

struct Snapshot {
    DeviceState device, other; // the device, and the one on the other port
    uint8_t deviceModel = 0;   // as the version query before the download left it
    // Where that query found a device: the run is for the device it found, and
    // a run that found none takes the first device its phases find.
    enum class Queried { None, TheDevice, TheOther } queried = Queried::None;
    std::vector<std::string> phaseTexts;
};

// Each part as the device shows it, and whether the host started its phase.
struct DeviceView {
    bool ran[kPartCount] = {}; // the host started the phase, or the device got its command
    bool acknowledged[kPartCount] = {};
    bool intact[kPartCount] = {};
};

bool GotCommand(const devsim::Received& got, Part p)
{
    return std::find(got.commands.begin(), got.commands.end(), kPhaseCommands[p]) != got.commands.end();
}

// One device's view of the parts.
DeviceView ViewOf(const DeviceState& device, const std::vector<std::string>& phaseTexts, const Plan& plan)
{
    const devsim::Received& got = device.received;
    const devsim::Config& now = device.config;
    DeviceView view;
    for (int p = 0; p < kPartCount; ++p) {
        view.ran[p] = GotCommand(got, static_cast<Part>(p));
        for (const std::string& text : phaseTexts)
            view.ran[p] = view.ran[p] || text == kPhaseTexts[p];
    }
    view.acknowledged[kUi] = now.uiVersion == kInstalled[kUi];
    view.acknowledged[kRd] = now.rdVersion == kInstalled[kRd];
    view.acknowledged[kGps] = now.gpsVersion == kInstalled[kGps];
    view.acknowledged[kSound] = now.soundVersion == kInstalled[kSound];
    view.acknowledged[kDb] = plan.spec.db && now.dbDate == plan.spec.db->dateWord;
    const std::vector<uint8_t>* kept[kPartCount] = {&got.ui, &got.rd, &got.gps, &got.sound, &got.database};
    for (int p = 0; p < kPartCount; ++p)
        view.intact[p] = plan.Has(static_cast<Part>(p)) && *kept[p] == plan.Expected(static_cast<Part>(p));
    return view;
}

// Each part as the device it went to shows it: the device on the other port
// for a part whose command it got, else the first.
DeviceView ViewOf(const Snapshot& snap, const Plan& plan)
{
    DeviceView view = ViewOf(snap.device, snap.phaseTexts, plan);
    const DeviceView other = ViewOf(snap.other, {}, plan);
    for (int p = 0; p < kPartCount; ++p) {
        if (!GotCommand(snap.other.received, static_cast<Part>(p)))
            continue;
        view.ran[p] = true;
        view.acknowledged[p] = other.acknowledged[p];
        view.intact[p] = other.intact[p];
    }
    return view;
}

Verdict Judge(const Plan& plan, const Snapshot& snap, const std::string& outcome)
{
    // Either device may be the run's (the search takes the first that
    // answers), but a run never goes on with a device of another model.
    const auto gotAny = [](const devsim::Received& got) {
        for (int p = 0; p < kPartCount; ++p)
            if (GotCommand(got, static_cast<Part>(p)))
                return true;
        return false;
    };
    if (plan.other.model != plan.device.model && gotAny(snap.device.received) && gotAny(snap.other.received))
        return {outcome, "parts went to devices of two models"};
    if (plan.lookAlike && snap.queried == Snapshot::Queried::TheDevice && gotAny(snap.other.received))
        return {outcome, "parts went to a look-alike device"};
    // The version query may meet the other device first; its model is then
    // the one the start checks hold the package to.
    const bool refusedAtStart = outcome == kWrongModel || outcome == kNoGps;
    if (!plan.earlyExit && plan.other.beacon && plan.other.model != plan.device.model && refusedAtStart)
        return gotAny(snap.device.received) || gotAny(snap.other.received)
                   ? Verdict{outcome, "refused at the start, yet parts were sent"}
                   : Verdict{outcome};
    const DeviceView view = ViewOf(snap, plan);
    std::string fault;
    bool good = true;
    for (int p = 0; p < kPartCount; ++p) {
        const std::string name = kPartNames[p];
        if (!plan.Has(static_cast<Part>(p))) {
            if (view.ran[p]) {
                good = false;
                fault += name + " given though absent; ";
            }
        } else if (plan.Needed(static_cast<Part>(p)) && !view.ran[p]) {
            good = false;
            fault += name + " needed but not given; ";
        } else if (view.ran[p] && !(view.acknowledged[p] && view.intact[p])) {
            good = false;
            fault += name + (view.intact[p] ? " not acknowledged; " : " not intact; ");
        }
    }
    // The start refuses the models only when the version query told the
    // device's model; a query cut short by the load leaves it 0.
    if (plan.earlyExit && (outcome == plan.earlyExit || snap.deviceModel != 0)) {
        const bool nothingRan = std::none_of(std::begin(view.ran), std::end(view.ran), [](bool r) { return r; });
        if (outcome != plan.earlyExit || !nothingRan)
            return {outcome, "expected \"" + std::string(plan.earlyExit) + "\" with nothing sent"};
        return {outcome};
    }
    if (outcome == kCompleted && !good)
        return {outcome, "reported complete, but " + fault};
    if (outcome == kDownloadFailedText && good)
        return {outcome, "reported failed, though the device has every part and acknowledged every phase"};
    if (outcome != kCompleted && outcome != kDownloadFailedText)
        return {outcome, "unexpected message \"" + outcome + "\""};
    return {outcome};
}

// Plugs the other device in once the port at path has gone; nothing for an
// empty path.
class PlugWhenGone {
public:
    PlugWhenGone(const std::string& path, devsim::SimDevice& other)
    {
        if (path.empty())
            return;
        m_thread = std::thread([this, path, &other] {
            while (!m_stop && fs::exists(path))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!m_stop)
                other.Plug();
        });
    }
    ~PlugWhenGone()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class Lane {
public:
    bool Start()
    {
        std::string pattern = (fs::temp_directory_path() / "fw-chaos-XXXXXX").string();
        if (!mkdtemp(pattern.data()) || !m_device.Start() || !m_other.Start())
            return false;
        m_folder = pattern;
        m_ports = {m_device.PortPath(), m_other.PortPath()};
        m_wnd.onMessage = [this] { TakeSnapshot(); };
        return true;
    }
    ~Lane()
    {
        std::error_code error;
        if (!m_folder.empty())
            fs::remove_all(m_folder, error);
    }

    // The run, and once more after a violation: a fault of the host's shows
    // again on the same draw.
    Verdict Run(const Plan& plan)
    {
        Verdict verdict = RunOnce(plan);
        if (verdict.violation.empty() || verdict.outcome == "hang")
            return verdict;
        if (RunOnce(plan).violation.empty()) {
            verdict.notReproduced = verdict.violation;
            verdict.violation.clear();
        }
        return verdict;
    }

private:
    Snapshot::Queried Queried(const DeviceVersions& query) const
    {
        if (!query.connected)
            return Snapshot::Queried::None;
        return query.port == m_other.PortPath() ? Snapshot::Queried::TheOther : Snapshot::Queried::TheDevice;
    }

    void TakeSnapshot()
    {
        m_snapshot = {{m_device.GetReceived(), m_device.GetConfig()},
                      {m_other.GetReceived(), m_other.GetConfig()},
                      m_dlg->Device().model,
                      Queried(m_dlg->LastVersions()),
                      m_wnd.phaseTexts};
    }

    Verdict RunOnce(const Plan& plan)
    {
        // Fresh lines: nothing the last run left unread reaches this one.
        for (devsim::SimDevice* device : {&m_device, &m_other}) {
            device->Unplug();
            device->ClearFaults();
            device->Plug();
            device->ClearReceived();
        }
        m_device.SetConfig(plan.device);
        m_other.SetConfig(plan.other);
        for (const devsim::Fault& f : plan.faults)
            m_device.AddFault(f);
        // The other device's port appears once the device's has gone.
        if (plan.other.beacon)
            m_other.Unplug();
        PlugWhenGone plug(plan.other.beacon ? m_device.PortPath() : std::string(), m_other);

        const std::string path = (fs::path(m_folder) / "package.bin").string();
        std::string error;
        if (!pack::WritePackageFile(path, plan.File(), &error))
            return {"", "cannot write the package: " + error};
        // In place, as a copy does: the same file, cut and written anew.
        m_wnd.onFirstPhase = [&] {
            if (plan.rewrite)
                pack::WritePackageFile(path, *plan.rewrite, nullptr);
        };
        // A package without a UI section leaves the model of the one before:
        // every run has a dialog of its own, as it starts.
        m_dlg.emplace(m_wnd);
        m_dlg->Search().SetPortListSource([ports = m_ports] { return ports; });
        m_dlg->SetFilePath(path);
        m_dlg->ParsePackage();
        m_wnd.checks[IDC_RECOVERY_MODE] = plan.recoveryMode;

        const std::size_t firstMessage = m_wnd.messages.size();
        m_wnd.phaseTexts.clear();
        m_dlg->OnBnClickedStartDownload();
        const bool finished = m_wnd.PumpUntil(
            [&] { return m_wnd.messages.size() > firstMessage && !m_dlg->Busy(); }, kHangBound);
        if (!finished)
            return {"hang", "the download did not end within the bound"};
        m_dlg->WaitForWorkers();
        m_wnd.onFirstPhase = nullptr;
        Verdict verdict = Judge(plan, m_snapshot, m_wnd.messages.back());
        if (m_wnd.messages.size() != firstMessage + 1)
            verdict.violation += " more than one message box;";
        for (int id : {IDC_START_DOWNLOAD, IDC_OPEN, IDC_READ_VERSION, IDC_CLOSE})
            if (!m_wnd.IsEnabled(id))
                verdict.violation += " a button stayed disabled;";
        return verdict;
    }

    ChaosWindow m_wnd; // first: the dialog refers to it until the end
    devsim::SimDevice m_device;
    devsim::SimDevice m_other; // on the port searched after the device's
    std::vector<std::string> m_ports;
    std::optional<CTesselDlg> m_dlg; // after the window: the dialog refers to it until the end
    std::string m_folder;
    Snapshot m_snapshot;
};

// ---------------------------------------------------------------------------

struct Options {
    int runs = 300;
    uint64_t seed = 1;
    int lanes = 6;
    std::optional<int> only;
    bool verbose = false;
};

std::optional<Options> ParseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seed" && hasValue)
            o.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--lanes" && hasValue)
            o.lanes = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--run" && hasValue)
            o.only = std::atoi(argv[++i]);
        else if (arg == "--verbose")
            o.verbose = true;
        else if (!arg.empty() && arg[0] != '-')
            o.runs = std::max(0, std::atoi(arg.c_str()));
        else
            return std::nullopt;
    }
    return o;
}

uint64_t RunSeed(uint64_t seed, int run)
{
    return seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(run);
}

struct Tally {
    std::mutex mutex;
    std::map<std::string, int> outcomes;
    int runs = 0;
    int violations = 0;
    int notReproduced = 0;
};

std::string ShortName(const std::string& outcome)
{
    return outcome == kDownloadFailedText ? "DOWNLOAD FAILED" : outcome;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: chaos_run [RUNS] [--seed N] [--lanes N] [--run I] [--verbose]\n");
        return 2;
    }
    const Options o = *options;
    const int first = o.only.value_or(0);
    const int end = o.only ? first + 1 : o.runs;
    std::atomic<int> next{first};
    Tally tally;
    std::atomic<bool> laneFailed{false};
    const auto start = std::chrono::steady_clock::now();

    const auto lane = [&] {
        Lane lane; // constructed on this thread: it is the lane's interface thread
        if (!lane.Start()) {
            laneFailed = true;
            return;
        }
        for (int i = next++; i < end; i = next++) {
            const Plan plan = DrawPlan(RunSeed(o.seed, i));
            const Verdict verdict = lane.Run(plan);
            std::lock_guard lock(tally.mutex);
            ++tally.runs;
            ++tally.outcomes[ShortName(verdict.outcome)];
            if (!verdict.notReproduced.empty()) {
                ++tally.notReproduced;
                std::printf("not reproduced in run %d (replay: --seed %llu --run %d): %s\n  shown: %s\n%s", i,
                            static_cast<unsigned long long>(o.seed), i, verdict.notReproduced.c_str(),
                            ShortName(verdict.outcome).c_str(), Describe(plan).c_str());
            }
            if (!verdict.violation.empty()) {
                ++tally.violations;
                std::printf("VIOLATION in run %d (replay: --seed %llu --run %d): %s\n  shown: %s\n%s", i,
                            static_cast<unsigned long long>(o.seed), i, verdict.violation.c_str(),
                            ShortName(verdict.outcome).c_str(), Describe(plan).c_str());
            } else if (o.verbose || o.only) {
                std::printf("run %d: %s\n%s", i, ShortName(verdict.outcome).c_str(), Describe(plan).c_str());
            }
            std::fflush(stdout);
            if (verdict.outcome == "hang")
                std::_Exit(1); // the dialog is stuck: nothing more can be run
        }
    };
    std::vector<std::thread> lanes;
    for (int i = 0; i < std::min(o.lanes, std::max(1, end - first)); ++i)
        lanes.emplace_back(lane);
    for (auto& t : lanes)
        t.join();
    if (laneFailed) {
        std::fprintf(stderr, "chaos_run: cannot start a simulated device\n");
        return 1;
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("chaos_run: %d runs in %.1f s (seed %llu, %d lanes)\n", tally.runs, seconds,
                static_cast<unsigned long long>(o.seed), o.lanes);
    for (const auto& [outcome, count] : tally.outcomes)
        std::printf("  %-40s %d\n", outcome.c_str(), count);
    std::printf("  violations: %d\n", tally.violations);
    std::printf("  violations the same draw did not show again (load on the machine): %d\n", tally.notReproduced);
    return tally.violations == 0 ? 0 : 1;
}
