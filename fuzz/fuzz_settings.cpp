// The settings file reader and writer on arbitrary file contents: the keys
// the tool reads at start, and the Open command's write of the last package,
// which must read back as written and leave the other keys as they were.
#include <cstdint>
#include <string>

#include "settings/PrivateProfile.h"
#include "support/FuzzCheck.h"
#include "support/ScratchFolder.h"

namespace {

struct StartSettings {
    std::string autoConnect, filePath, fileName;
    int logEnabled = 0;
    bool operator==(const StartSettings&) const = default;
};

StartSettings ReadStartSettings(const std::string& ini)
{
    StartSettings s;
    s.autoConnect = GetPrivateProfileString("Auto Connect Check Box", "Auto Connect State", " ", 10, ini);
    s.filePath = GetPrivateProfileString("latest_file", "FILE_PATH", " ", 260, ini);
    s.fileName = GetPrivateProfileString("latest_file", "FILE_NAME", " ", 255, ini);
    s.logEnabled = GetPrivateProfileInt("logging", "log enabled", 0, ini);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ScratchFolder scratch;
    const std::string ini = scratch.Write("settings.ini", data, size);

    const StartSettings before = ReadStartSettings(ini);
    FUZZ_CHECK(before.autoConnect.size() <= 9 && before.filePath.size() <= 259 && before.fileName.size() <= 254,
               "a value longer than its buffer");
    FUZZ_CHECK(ReadStartSettings(ini) == before, "two reads of one file differ");

    const std::string path = "/home/user/KZT5 packages/update v2.bin";
    if (WritePrivateProfileString("latest_file", "FILE_PATH", path, ini)) {
        StartSettings after = ReadStartSettings(ini);
        FUZZ_CHECK(after.filePath == path, "a written value does not read back");
        after.filePath = before.filePath;
        FUZZ_CHECK(after == before, "a write changed another key");
    }
    return 0;
}
