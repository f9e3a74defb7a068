#include "package/PackageReport.h"

#include "package/PackageFile.h"
#include "package/Transforms.h"

#include <utility>
#include <vector>

namespace {

struct TrailerStep {
    const char* tag;
    bool readsModel; // UI: the model code is taken
    bool isGps;
};
constexpr TrailerStep kUiStep{kUiTag, true, false};
constexpr TrailerStep kRdStep{kRdTag, false, false};
constexpr TrailerStep kGpsStep{kGpsTag, false, true};

// One inspection of the open package file: kind test, header, trailers,
// sound version, database date and the verdict. No check ends it early. Its
// buffers start as zeros and keep their bytes between uses: a read that
// comes back short leaves the rest of its buffer as it was, and every
// decision is taken on what the buffer holds.
class Inspector {
public:
    Inspector(CPackageFile& file, InspectionRules rules) : m_file(file), m_rules(rules) {}

    PackageReport Run()
    {
        m_report.kind = ReadPackageKind(m_file, m_word);
        m_report.accepted = m_report.kind != PackageKind::TooShort; // too short: nothing of the kind test is taken
        if (m_report.kind != PackageKind::TooShort) {
            ReadHeader();
            ReadSections();
            RefuseWhatCannotBeSent();
        }
        if (!m_report.accepted)
            Message();
        m_report.digest = Digest();
        return std::move(m_report);
    }

private:
    void Message() { m_report.messages.emplace_back(kNotCorrectFileText); }
    void Refuse() { m_report.accepted = false; }

    void ReadHeader()
    {
        PackageSizes& sizes = m_report.sizes.emplace();
        if (m_report.kind == PackageKind::DatabaseOnly) {
            sizes.database = static_cast<uint32_t>(m_file.GetLength());
            return;
        }
        const std::vector<HeaderDisagreement> disagreements = HeaderReadingsDisagree(m_file);
        m_header = PackageHeader{};
        ReadHeaderWords(m_file, m_word, m_rules.header.gpsSizeWidth, m_header);
        ReadSoundExtension(m_file, m_rules.header.soundSizeAt, m_header);
        // The database block is looked for without moving the position,
        // from which the trailer steps go on.
        const uint64_t noted = m_file.GetPosition();
        sizes.database = FindDatabaseSize(m_file, LocateBlocks(m_header).databaseHeader);
        m_file.Seek(static_cast<int64_t>(noted), CPackageFile::begin);

        sizes.ui = m_header.uiSize;
        sizes.rd = m_header.rdSize;
        sizes.gps = m_header.gpsSize;
        sizes.sound = m_header.soundSize;
        sizes.headerLength = m_header.headerLen;
        m_report.warnings = BlocksPastTheEnd(m_header, sizes.database, m_file.GetLength());
        // A header the inspection and the download read two ways would show
        // one package and send another.
        for (const HeaderDisagreement& disagreement : disagreements)
            m_report.warnings.push_back(disagreement.text);
    }

    // Nothing to send, or a part that the file does not hold whole: a run
    // would flash the first parts and fail at a later one.
    void RefuseWhatCannotBeSent()
    {
        const PackageSizes& sizes = *m_report.sizes;
        m_report.empty = m_report.kind == PackageKind::Firmware && sizes.ui == 0 && sizes.rd == 0 && sizes.gps == 0 &&
                         sizes.sound == 0 && sizes.database == 0;
        if (m_report.empty || !m_report.warnings.empty())
            Refuse();
    }

    void ReadSections()
    {
        PackageSizes& sizes = *m_report.sizes;
        m_report.ui.check = m_report.rd.check = m_report.gps.check = SectionCheck::Absent;
        if (sizes.ui != 0) {
            m_file.Seek(int64_t{m_header.headerLen} + static_cast<int64_t>(PaddedLength(sizes.ui)),
                        CPackageFile::begin);
            ReadTrailer(kUiStep, m_report.ui);
        }
        if (sizes.rd != 0) {
            m_file.Seek(static_cast<int64_t>(PaddedLength(sizes.rd)), CPackageFile::current);
            ReadTrailer(kRdStep, m_report.rd);
        }
        if (sizes.gps != 0) {
            m_file.Seek(static_cast<int64_t>(PaddedLength(sizes.gps)), CPackageFile::current);
            ReadTrailer(kGpsStep, m_report.gps);
            if (m_rules.gpsSizeAsSectionLength)
                sizes.gps = static_cast<uint32_t>(SectionLength(sizes.gps));
        }
        if (sizes.sound != 0)
            ReadSoundVersion(sizes.sound);
        m_report.date = DateCheck::NoDatabase;
        if (sizes.database != 0)
            ReadDatabaseDate(sizes.database);
    }

    void ReadTrailer(const TrailerStep& step, SectionReport& section)
    {
        m_file.Read(m_trailer, sizeof m_trailer);
        if (!HasTag(m_trailer + 2, kMarker)) {
            Refuse();
            section.check = SectionCheck::NoMarker;
            return;
        }
        const VersionWord word = DecodeVersionWord(m_trailer[0], m_trailer[1]);
        if (step.readsModel)
            m_report.model = word.model;
        if (word.version == 0) {
            Refuse();
            section.check = SectionCheck::VersionZero;
            return;
        }
        section.check = SectionCheck::Passed;
        if (!HasTag(m_trailer + 6, step.tag)) {
            if (step.isGps && m_rules.wrongGpsTagWarns) {
                Message();
                section.check = SectionCheck::WrongTagWarned;
            } else {
                Refuse();
                section.check = SectionCheck::WrongTagRefused;
            }
        }
        section.version = PackageVersion{word.version, std::to_string(word.version)};
    }

    void ReadSoundVersion(uint32_t n)
    {
        if (n < kSoundVersionRecordSize) {
            // No room for the version record: the file is refused; the
            // position moves over the sound section as for any other size.
            Refuse();
            m_file.Seek(int64_t{n} + kSoundTrailerSize, CPackageFile::current);
            return;
        }
        m_file.Seek(n - kSoundVersionRecordSize, CPackageFile::current);
        m_file.Read(m_soundRecord, sizeof m_soundRecord);
        TransformSound(m_soundRecord, sizeof m_soundRecord);
        const auto version = static_cast<uint16_t>(m_soundRecord[0] + 256 * m_soundRecord[1]);
        m_report.sound = PackageVersion{version, std::to_string(version)};
        m_file.Seek(kSoundTrailerSize, CPackageFile::current);
    }

    void ReadDatabaseDate(uint32_t databaseSize)
    {
        if (m_report.kind == PackageKind::Firmware)
            m_file.Seek(int64_t{databaseSize} + 4, CPackageFile::current);
        else
            m_file.Seek(-8, CPackageFile::end);
        m_file.Read(m_date, sizeof m_date);
        if (!HasTag(m_date + 4, kDatabaseEndTag)) {
            Refuse();
            m_report.date = DateCheck::NoEndTag;
            return;
        }
        const std::string& text = m_report.dateText.emplace(DateWordText(m_date));
        if (text.size() != 8) {
            Refuse();
            m_report.date = DateCheck::NotEightCharacters;
        } else if (IsValidDateText(text)) {
            m_report.date = DateCheck::Passed;
        } else {
            Message();
            m_report.date = DateCheck::OutOfRange;
        }
    }

    // The hash of the whole file; the position is left as it was.
    std::optional<uint64_t> Digest()
    {
        if (m_file.GetLength() > kLargestPackage)
            return std::nullopt;
        const uint64_t noted = m_file.GetPosition();
        m_file.Seek(0, CPackageFile::begin);
        uint64_t hash = 0xcbf29ce484222325;
        std::vector<uint8_t> chunk(1 << 20);
        while (const uint32_t got = m_file.Read(chunk.data(), static_cast<uint32_t>(chunk.size()))) {
            for (uint32_t i = 0; i < got; ++i)
                hash = (hash ^ chunk[i]) * 0x100000001b3;
        }
        m_file.Seek(static_cast<int64_t>(noted), CPackageFile::begin);
        return hash;
    }

    CPackageFile& m_file;
    const InspectionRules m_rules;
    PackageReport m_report;
    PackageHeader m_header;
    uint8_t m_word[4] = {};
    uint8_t m_trailer[kTrailerSize] = {};
    uint8_t m_soundRecord[kSoundVersionRecordSize] = {};
    uint8_t m_date[8] = {};
};

} // namespace

void MergeReport(PackageFields& fields, const PackageReport& report)
{
    if (report.sizes)
        fields.firmwarePackage = report.kind == PackageKind::Firmware;
    if (report.kind == PackageKind::TooShort)
        return;
    if (report.ui.check != SectionCheck::Absent && report.model)
        fields.model = *report.model;
    const std::pair<const SectionReport&, std::string&> sections[] = {
        {report.ui, fields.ui}, {report.rd, fields.rd}, {report.gps, fields.gps}};
    for (const auto& [section, text] : sections)
        if (section.check != SectionCheck::Absent && section.version)
            text = section.version->text;
    if (report.sound)
        fields.sound = report.sound->text;
    if (report.dateText)
        fields.dbDate = *report.dateText;
}

PackageReport InspectPackage(CPackageFile& file, InspectionRules rules)
{
    return Inspector(file, rules).Run();
}
