// fuzz_seeds OUTDIR: writes a small seed corpus for every fuzz program into
// OUTDIR/<program>/, made with the package builder and the script encoder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pack/lib/PackageBuilder.h"
#include "support/DownloadOptions.h"
#include "support/HostileScenario.h"
#include "support/ScriptedDevice.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;

// Writes numbered files seed-0, seed-1 and so on into one program's folder. The counter belongs to
// the object and starts at 0, so a second run into the same folder overwrites the files from the
// start.
class Corpus {
public:
    Corpus(const fs::path& root, const std::string& program) : m_dir(root / program) { fs::create_directories(m_dir); }
    void Add(const Bytes& bytes)
    {
        std::ofstream out(m_dir / ("seed-" + std::to_string(m_count++)), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void Add(const std::string& text) { Add(Bytes(text.begin(), text.end())); }

private:
    fs::path m_dir;
    int m_count = 0;
};

pack::Image Image(std::size_t size, uint32_t version, uint32_t seed, std::string tag = {})
{
    return pack::Image{pack::RandomBytes(size, seed), version, std::move(tag)};
}

pack::PackageSpec FullSpec()
{
    pack::PackageSpec spec;
    spec.ui = Image(700, 12, 1);
    spec.rd = Image(1024, 7, 2);
    spec.gps = Image(600, 123, 3);
    spec.sound = pack::Sound{pack::RandomBytes(2036, 4), 3};
    spec.db = pack::Database{pack::RandomBytes(256, 5), 0x1234, 20190521};
    return spec;
}

std::vector<Bytes> Packages()
{
    std::vector<Bytes> files;
    const auto add = [&files](const pack::PackageSpec& spec) {
        files.push_back(pack::BuildFirmwarePackage(spec).bytes);
    };
    add(FullSpec());
    // Reused for the packages below; assigning a fresh FullSpec() each time keeps one variant's
    // changes out of the next.
    pack::PackageSpec spec;
    spec.ui = Image(1000, 5, 6);
    add(spec); // UI only
    spec = FullSpec();
    spec.ui.reset();
    spec.rd.reset();
    spec.gps.reset();
    add(spec); // sound and database only
    spec = FullSpec();
    spec.extensionLength = 20;
    add(spec);
    spec = FullSpec();
    spec.gps->tag = "XYZ";
    add(spec);
    spec = FullSpec();
    spec.db->dateWord = 20131231;
    add(spec);
    spec = FullSpec();
    spec.model = 1;
    spec.gps.reset();
    add(spec);
    files.push_back(pack::BuildDatabaseOnly(pack::Database{pack::RandomBytes(384, 8), 0x0102, 20200304}).bytes);
    files.push_back({'L', 'R', 'D', 'B'});
    files.push_back({1, 2, 3});
    return files;
}

void PackageSeeds(Corpus corpus)
{
    for (const Bytes& file : Packages())
        corpus.Add(file);
}

void DownloadSeeds(Corpus corpus)
{
    // The triples mark UI, then RD, then GPS as already on the device, so each option lets the run
    // skip one more firmware phase than the one before. With the ten packages this gives 40 seeds.
    const DownloadOptions options[] = {
        {{false, false, false}, true, 3, false},
        {{true, false, false}, false, 3, false},
        {{true, true, false}, false, 3, true},
        {{true, true, true}, false, 1, false},
    };
    for (const Bytes& file : Packages()) {
        for (const DownloadOptions& o : options) {
            // The options byte comes first because the fuzz program decodes data[0] and writes the
            // rest as the package. The braces make a vector of that one byte; parentheses would
            // take it as a length.
            Bytes input{o.Encode()};
            input.insert(input.end(), file.begin(), file.end());
            corpus.Add(input);
        }
    }
}

void SettingsSeeds(Corpus corpus)
{
    corpus.Add(
        "[Auto Connect Check Box]\nAuto Connect State=Check On\n[latest_file]\nFILE_PATH=/tmp/a.bin\n"
        "FILE_NAME=a.bin\n[logging]\nlog enabled=1\n");
    corpus.Add("[Auto Connect Check Box]\r\nAuto Connect State=Check Off\r\n[logging]\r\nlog enabled=2\r\n");
    // The same section and key in different case, a repeated key and spaces around a value, to
    // exercise the lookup.
    corpus.Add("; comment\n[LATEST_FILE]\nfile_path = spaced value \nFILE_PATH=second\n[latest_file]\nFILE_NAME=x\n");
    corpus.Add("[logging]\nlog enabled=-0012abc\n[empty]\n=novalue\nnokey\n[unterminated\n");
    corpus.Add("");
}

// Takes exactly three bytes and leaves out the terminator, so word must point to at least three
// characters.
Bytes Word(const char* word)
{
    return Bytes(word, word + 3);
}

// Low byte first whatever the machine's byte order: 20190522 is 0x0134153A and gives 3A 15 34 01.
Bytes Le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// The replies of a well-behaved device to one query with its data.
std::vector<Bytes> Query(const Bytes& data)
{
    // Each element answers one burst of host bytes, so number and order have to follow the host's
    // steps.
    return {Word("SYN"), Word("DAT"), data, {kAck}, {kAck}};
}

std::vector<Bytes> FirmwarePhase(const char* answer)
{
    return {Word("SYN"), Word(answer), Word("RDY"), {0, 0, 1, 0}, {kAck}, {kAck}, {kAck}, {kAck}};
}

std::vector<Bytes> SoundPhase()
{
    return {Word("SYN"), Word("SYN"), Word("RDY"), {1, 0}, {kAck}, {kAck}, {kAck}};
}

// The host's ACK of one announcement and the next announcement come as one
// burst, so each echo answers one burst; so do the last ACK and "CLR".
std::vector<Bytes> DatabasePhase()
{
    // {kNak, kNak, kAck} is a single reply of three bytes, whereas the closing {kAck}, {kAck} are
    // two replies to two bursts.
    return {Word("SYN"), Word("RDY"), {0x34, 0x12}, Le32(kScenarioDate), {1, 0}, {kNak, kNak, kAck},
            Word("RDY"), {kAck},      {kAck}};
}

// Flattens the parts in order, so four queries make 4 x 5 = 20 replies, and puts the setup byte in
// front, where the fuzz program reads it. The corpus is taken by reference so that its counter
// goes on; a copy would write the same seed number each time.
void AddScript(Corpus& corpus, HostileSetup setup, const std::vector<std::vector<Bytes>>& parts)
{
    std::vector<ScriptedReply> script;
    for (const auto& part : parts)
        for (const Bytes& reply : part)
            script.push_back({reply, 0, false});
    Bytes input{setup.Encode()};
    const Bytes encoded = EncodeScript(script);
    input.insert(input.end(), encoded.begin(), encoded.end());
    corpus.Add(input);
}

void HostileSeeds(Corpus corpus)
{
    AddScript(corpus, {Scenario::VersionQuery, true},
              {Query({0x05, 0x0C}), Query({0x06, 0x0C}), Query({0x07, 0x0C}), Query(Le32(20190522))});
    AddScript(corpus, {Scenario::VersionQuery, true}, {Query({0x2A, 0x04}), Query({0x06, 0x04})});
    AddScript(corpus, {Scenario::Ui, true}, {FirmwarePhase("N3D")});
    AddScript(corpus, {Scenario::Rd, true}, {FirmwarePhase("MZD")});
    AddScript(corpus, {Scenario::Gps, true}, {FirmwarePhase("M0@")});
    AddScript(corpus, {Scenario::Sound, true}, {SoundPhase()});
    // Without recovery mode the host asks for the device's sound version first, so a query's
    // replies precede the phase's.
    AddScript(corpus, {Scenario::Sound, false}, {Query({0x02, 0x00}), SoundPhase()});
    AddScript(corpus, {Scenario::Database, true}, {DatabasePhase()});
    AddScript(corpus, {Scenario::Database, false}, {Query(Le32(20190522)), DatabasePhase()});
    AddScript(corpus, {Scenario::DatabaseOnly, true}, {DatabasePhase()});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    // Building a Corpus creates its folder and any missing parents, so OUTDIR need not exist yet.
    PackageSeeds({root, "fuzz_package"});
    DownloadSeeds({root, "fuzz_download_file"});
    SettingsSeeds({root, "fuzz_settings"});
    HostileSeeds({root, "fuzz_hostile_device"});
    return 0;
}
