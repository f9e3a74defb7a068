// The flashwright-pack command line.
#include "pack/lib/PackCommand.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "FlashwrightVersion.h"
#include "pack/lib/PackageBuilder.h"
#include "platform/Utf8Path.h"

namespace pack {
namespace {

// Goes to `out` for --help and to `err` after a usage error. The ranges and defaults are restated
// by hand from SpecFromArguments, kDemo and the builder's checks, so they have to be changed
// together.
const char kUsage[] =
    "usage: flashwright-pack -o OUT.bin [options]\n"
    "  --model N                 model code in the trailers, 0-63 (3 = KZT5, 1 = KZT3; default 3)\n"
    "  --ui FILE | --ui-random SIZE        UI image (under 16 MiB)\n"
    "  --ui-version V            UI version, 1-1023 (default 1)\n"
    "  --rd FILE | --rd-random SIZE        RD image;  --rd-version V\n"
    "  --gps FILE | --gps-random SIZE      GPS image; --gps-version V\n"
    "  --sound FILE | --sound-random SIZE  sound data as the device takes it;\n"
    "                            the builder appends the 12-byte version record\n"
    "  --sound-version V         sound version, 0-65535 (default 1)\n"
    "  --db FILE | --db-random SIZE        database data as the device takes it\n"
    "  --db-key K                database key word, 0-65535 (default 1; the download refuses 0)\n"
    "  --db-date YYYYMMDD        database date word (default 20190521)\n"
    "  --db-only                 write a database-only file (needs --db or --db-random)\n"
    "  --seed N                  seed of the random images (default 1)\n"
    "  --demo                    a complete KZT5 package with random images:\n"
    "                            UI 200000 v8, RD 100000 v9, GPS 60000 v10,\n"
    "                            sound 8180 v4, database 4096 date 20200115\n"
    "                            (the other options given override these)\n"
    "  --help                    this text\n"
    "  --version                 the version\n"
    "Exit status: 0 written, 1 refused or not written, 2 usage error.\n";

// Which options take a value, and which are switches.
const std::map<std::string, bool> kOptions = {
    {"-o", true},
    {"--model", true},
    {"--ui", true},
    {"--ui-random", true},
    {"--ui-version", true},
    {"--rd", true},
    {"--rd-random", true},
    {"--rd-version", true},
    {"--gps", true},
    {"--gps-random", true},
    {"--gps-version", true},
    {"--sound", true},
    {"--sound-random", true},
    {"--sound-version", true},
    {"--db", true},
    {"--db-random", true},
    {"--db-key", true},
    {"--db-date", true},
    {"--seed", true},
    {"--db-only", false},
    {"--demo", false},
    {"--help", false},
    {"--version", false},
};

const std::map<std::string, std::string> kDemo = {
    {"--ui-random", "200000"}, {"--ui-version", "8"},   {"--rd-random", "100000"},  {"--rd-version", "9"},
    {"--gps-random", "60000"}, {"--gps-version", "10"}, {"--sound-random", "8180"}, {"--sound-version", "4"},
    {"--db-random", "4096"},   {"--db-key", "4660"},    {"--db-date", "20200115"},
};

// Thrown for a command line that cannot be accepted; RunPackCommand turns it into exit status 2
// and adds the usage text.
struct UsageError {
    std::string text;
};

// Accepts plain decimal digits that fit 64 bits, and nothing else. from_chars takes no leading
// space or plus sign, and no minus for an unsigned type. It stops at the first character it cannot
// use, so "12x" is caught by ptr != end, and too large a number by ec.
bool ParseNumber(const std::string& text, uint64_t* value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, *value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

class Arguments {
public:
    // Parses the arguments; false with a message on a usage error.
    bool Parse(const std::vector<std::string>& args, std::string* error)
    {
        // An option given twice keeps its last value. The word after a value option is taken as it
        // stands, even if it looks like an option: "--ui --rd" names a file called "--rd".
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& name = args[i];
            auto option = kOptions.find(name);
            if (option == kOptions.end()) {
                *error = "unknown option " + name;
                return false;
            }
            // A switch is stored with an empty text, which is enough for Has to find it.
            if (!option->second) {
                m_values[name] = "";
                continue;
            }
            if (++i == args.size()) {
                *error = name + " needs a value";
                return false;
            }
            m_values[name] = args[i];
        }
        // Done after the loop, so --demo may stand anywhere among the options and still yields to
        // those given after it.
        if (Has("--demo"))
            AddDemoDefaults();
        return true;
    }

    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    std::string Text(const std::string& name) const { return Has(name) ? m_values.at(name) : std::string(); }

    // The option's number, or the default when absent; a usage error when it
    // is not a number or above the maximum.
    uint64_t Number(const std::string& name, uint64_t fallback, uint64_t max = UINT64_MAX) const
    {
        if (!Has(name))
            return fallback;
        uint64_t value = 0;
        if (!ParseNumber(m_values.at(name), &value) || value > max)
            throw UsageError{name + " takes a number up to " + std::to_string(max) + ", not \"" + m_values.at(name) +
                             "\""};
        return value;
    }

private:
    // The demo's values for whatever the options do not give; a part given
    // as a file keeps its file.
    void AddDemoDefaults()
    {
        for (const auto& [key, value] : kDemo) {
            // For "--ui-random" the text before "-random" is "--ui". If that option was given, the
            // random size is left out, because LoadPart refuses both together. The other demo
            // values, such as "--ui-version", are still added, and emplace leaves a value that is
            // already present alone.
            const auto random = key.find("-random");
            if (random == std::string::npos || !Has(key.substr(0, random)))
                m_values.emplace(key, value);
        }
    }

    std::map<std::string, std::string> m_values;
};

// Thrown for what cannot be done (exit 1), as UsageError is for bad options.
struct Failure {
    std::string text;
};

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream file(PathFromUtf8(path), std::ios::binary);
    if (!file)
        throw Failure{"cannot read " + path};
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The bytes of one part, from --NAME FILE or --NAME-random SIZE; nullopt when
// neither is given.
std::optional<std::vector<uint8_t>> LoadPart(const Arguments& args, const std::string& name, uint32_t seed)
{
    const std::string fileOption = "--" + name, randomOption = "--" + name + "-random";
    // Checked before anything is read, so a conflict is reported as a usage error even when the
    // file does not exist.
    if (args.Has(fileOption) && args.Has(randomOption))
        throw UsageError{fileOption + " and " + randomOption + " exclude each other"};
    if (args.Has(fileOption))
        return ReadWholeFile(args.Text(fileOption));
    if (args.Has(randomOption))
        return RandomBytes(args.Number(randomOption, 0, UINT32_MAX), seed);
    return std::nullopt;
}

PackageSpec SpecFromArguments(const Arguments& args)
{
    auto seed = static_cast<uint32_t>(args.Number("--seed", 1, UINT32_MAX));
    PackageSpec spec;
    spec.model = static_cast<uint32_t>(args.Number("--model", 3, UINT32_MAX));
    const struct {
        const char* name;
        std::optional<Image>* image;
    } images[] = {{"ui", &spec.ui}, {"rd", &spec.rd}, {"gps", &spec.gps}};
    for (const auto& entry : images) {
        const auto version =
            static_cast<uint32_t>(args.Number(std::string("--") + entry.name + "-version", 1, UINT32_MAX));
        if (auto bytes = LoadPart(args, entry.name, seed++)) {
            entry.image->emplace();
            (*entry.image)->bytes = std::move(*bytes);
            (*entry.image)->version = version;
        }
    }
    if (auto bytes = LoadPart(args, "sound", seed++))
        spec.sound = Sound{std::move(*bytes), static_cast<uint32_t>(args.Number("--sound-version", 1, UINT32_MAX))};
    if (auto bytes = LoadPart(args, "db", seed++))
        spec.db = Database{std::move(*bytes), static_cast<uint32_t>(args.Number("--db-key", 1, UINT32_MAX)),
                           static_cast<uint32_t>(args.Number("--db-date", 20190521, UINT32_MAX))};
    return spec;
}

Built Build(const Arguments& args)
{
    // The parts are loaded before the combination is judged, so an unreadable file is reported
    // ahead of a misuse of --db-only.
    const PackageSpec spec = SpecFromArguments(args);
    if (args.Has("--db-only")) {
        if (!spec.db)
            throw UsageError{"--db-only needs --db or --db-random"};
        // The demo values include images and sound, so --demo together with --db-only ends here.
        if (spec.ui || spec.rd || spec.gps || spec.sound)
            throw UsageError{"--db-only takes no images and no sound"};
        return BuildDatabaseOnly(*spec.db);
    }
    if (!spec.ui && !spec.rd && !spec.gps && !spec.sound && !spec.db)
        throw UsageError{"nothing to pack: give an image, sound, a database or --demo"};
    return BuildFirmwarePackage(spec);
}

int Run(const std::vector<std::string>& arguments, std::ostream& out)
{
    Arguments args;
    std::string error;
    if (!args.Parse(arguments, &error))
        throw UsageError{error};
    if (args.Has("--help")) {
        out << kUsage;
        return 0;
    }
    if (args.Has("--version")) {
        out << "flashwright-pack " << kFlashwrightVersion << '\n' << kFlashwrightLicence << '\n';
        return 0;
    }
    if (!args.Has("-o"))
        throw UsageError{"no output file (-o)"};
    const Built built = Build(args);
    if (!built)
        throw Failure{"refused: " + built.error};
    const std::string path = args.Text("-o");
    if (!WritePackageFile(path, built.bytes, &error))
        throw Failure{error};
    out << path << ": " << built.bytes.size() << " bytes\n";
    return 0;
}

} // namespace

int RunPackCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Only the two error types of this command are translated into an exit status; other
    // exceptions pass on to the caller.
    try {
        return Run(args, out);
    } catch (const UsageError& usage) {
        err << "flashwright-pack: " << usage.text << "\n" << kUsage;
        return 2;
    } catch (const Failure& failure) {
        err << "flashwright-pack: " << failure.text << "\n";
        return 1;
    }
}

} // namespace pack
