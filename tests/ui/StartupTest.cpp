// Start-up of the dialog: the settings file in the current directory, the
// auto-connect state, the Read Version command before the window shows, the
// last package and the logging switch.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "pack/lib/PackageBuilder.h"
#include "devsim/lib/SimDevice.h"
#include "settings/PrivateProfile.h"
#include "support/RecordingWindow.h"
#include "ui/TesselDlg.h"

namespace {

const char kSettingsName[] = "Marvex KZT3_5 Flashwright V1.01.ini";

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would never end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A temporary folder made the current directory for the test's life; the
// simulated device; a package file in the folder.
class Startup : public ::testing::Test {
protected:
    // The old directory is noted before the change so that TearDown can go back to it. A fatal
    // failure here, also one inside WritePackage, makes the framework skip the test body but still
    // run TearDown.
    void SetUp() override
    {
        m_previousDir = std::filesystem::current_path();
        // mkdtemp replaces the six X characters in place, so the string holds the real folder name
        // afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "fw-startup-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        std::filesystem::current_path(m_dir);
        ASSERT_TRUE(m_device.Start());
        WritePackage();
    }
    void TearDown() override
    {
        m_device.Stop();
        // Leaves the folder before deleting it, so that the process does not stand in a directory
        // that no longer exists.
        std::filesystem::current_path(m_previousDir);
        std::filesystem::remove_all(m_dir);
    }

    // The tests that load this package expect "KZT5" in the package's model box. The assertions
    // only leave this helper, which is why it returns void.
    void WritePackage()
    {
        pack::PackageSpec spec;
        spec.model = 3;
        spec.ui = pack::Image{pack::RandomBytes(3000, 1), 8};
        spec.rd = pack::Image{pack::RandomBytes(2000, 2), 9};
        spec.gps = pack::Image{pack::RandomBytes(1000, 3), 10};
        const pack::Built built = pack::BuildFirmwarePackage(spec);
        ASSERT_TRUE(built) << built.error;
        std::string error;
        ASSERT_TRUE(pack::WritePackageFile(PackagePath(), built.bytes, &error)) << error;
    }
    std::string PackagePath() const { return (m_dir / "demo package.bin").string(); }
    std::filesystem::path SettingsPath() const { return m_dir / kSettingsName; }

    // The settings text with {port} and {package} filled in.
    std::string Fill(std::string text) const
    {
        // The case table is built before a device or folder exists, so it carries placeholders
        // that can only be filled in while a test runs.
        ReplaceAll(text, "{port}", m_device.PortPath());
        ReplaceAll(text, "{package}", PackagePath());
        return text;
    }

    std::filesystem::path m_previousDir;
    std::filesystem::path m_dir;
    devsim::SimDevice m_device;
};

struct StartupCase {
    const char* name;
    std::optional<std::string> settings; // nullopt: no settings file
    bool readVersion;                     // the Read Version command ran at start
    std::string expectedStatus;           // box 1023 after start-up ("" when nothing was read)
    bool autoConnect;
    std::string fileNameBox;
    // The number the settings file gives. The test expects logging to be on for exactly 1, so the
    // row with 2 expects it off.
    int logEnabled;
    std::string packageModel; // box 1016
};

// The auto-connect value must match "Check On" in upper and lower case: "check on" leaves the
// state off, and the version is read as without it. The file name box shows a single space when no
// name is stored. A stored name is shown even when its path leads nowhere, but then the model box
// stays empty.
const StartupCase kCases[] = {
    {"no settings file", std::nullopt, true, "Disconnected!", false, " ", 0, ""},
    {"extra ports lead to the device", "[Serial Ports]\r\nExtra Ports= /dev/null/absent ; {port} ;\r\n", true,
     "Connected!", false, " ", 0, ""},
    {"check on in small letters", "[Auto Connect Check Box]\r\nAuto Connect State=check on\r\n"
     "[Serial Ports]\r\nExtra Ports={port}\r\n", true, "Connected!", false, " ", 0, ""},
    {"Check On", "[Auto Connect Check Box]\r\nAuto Connect State = Check On\r\n", false, "", true, " ", 0, ""},
    {"log enabled 2", "[logging]\r\nlog enabled=2\r\n", true, "Disconnected!", false, " ", 2, ""},
    {"last package restored", "[latest_file]\r\nFILE_PATH={package}\r\nFILE_NAME=demo package.bin\r\n"
     "[Serial Ports]\r\nExtra Ports={port}\r\n", true, "Connected!", false, "demo package.bin", 0, "KZT5"},
    {"stored path names no file", "[latest_file]\r\nFILE_PATH=/no/such/file.bin\r\nFILE_NAME=file.bin\r\n", true,
     "Disconnected!", false, "file.bin", 0, ""},
};

TEST_F(Startup, FollowsTheSettingsFile)
{
    for (const StartupCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The rows share one folder and one device, so the file left by the previous row has to go
        // first.
        std::filesystem::remove(SettingsPath());
        std::string before;
        if (c.settings) {
            before = Fill(*c.settings);
            // The temporary stream closes at the end of this statement, so the text is in the file
            // before the dialog is created.
            std::ofstream(SettingsPath(), std::ios::binary) << before;
        }

        RecordingWindow wnd;
        CTesselDlg dlg(wnd);
        // With an empty system list only the Extra Ports can lead to a device, whatever is plugged
        // into the machine that runs the test.
        dlg.SetSystemPorts([] { return std::vector<std::string>(); });
        dlg.SetExitProcess([](int) { ADD_FAILURE() << "the process was ended"; });
        EXPECT_TRUE(dlg.OnInitDialog());

        EXPECT_EQ(dlg.SettingsPath(), (m_dir / kSettingsName).string());
        // This holds for the row without a settings file too: start-up has to leave one behind.
        ASSERT_TRUE(std::filesystem::exists(SettingsPath()));
        const std::vector<std::string> statusTexts = wnd.TextsOf(IDC_STATUS);
        // The status box receives a text only when the version is read, so having any text there
        // at all stands for the command having run.
        EXPECT_EQ(!statusTexts.empty(), c.readVersion);
        EXPECT_EQ(wnd.Text(IDC_STATUS), c.expectedStatus);
        EXPECT_EQ(dlg.AutoConnect() != 0, c.autoConnect);
        EXPECT_EQ(wnd.checks[IDC_AUTO_CONNECT], c.autoConnect);
        EXPECT_EQ(wnd.Text(IDC_FILE_NAME), c.fileNameBox);
        EXPECT_EQ(dlg.LogEnabled(), c.logEnabled == 1);
        EXPECT_EQ(wnd.Text(IDC_PKG_MODEL), c.packageModel);
        EXPECT_EQ(dlg.Busy(), 0);
        if (c.expectedStatus == "Connected!") {
            EXPECT_EQ(wnd.Text(IDC_DEV_MODEL), "KZT5");
        }

        // The device is read before the file name box is filled in.
        const auto firstOf = [&](int id) {
            return std::find_if(wnd.events.begin(), wnd.events.end(),
                                [&](const RecordingWindow::Event& e) { return e.op == "text" && e.id == id; });
        };
        if (c.readVersion) {
            // An id that never received a text would give end(). The checks above already demand a
            // status text when the version is read, and a file name text in every row.
            EXPECT_LT(firstOf(IDC_STATUS), firstOf(IDC_FILE_NAME));
        }

        const std::string after = ReadBytes(SettingsPath());
        if (c.autoConnect) {
            // The row wrote the key with spaces around its equals sign, so finding it without them
            // shows that start-up stored the state again.
            EXPECT_NE(after.find("Auto Connect State=Check On\r\n"), std::string::npos) << after;
        } else {
            // For the row without a settings file `before` is empty, so the file that start-up
            // creates must be empty as well.
            EXPECT_EQ(after, before) << "start-up wrote the settings file";
        }
    }
}

TEST_F(Startup, SearchesEachDeviceOnceWhateverItsNames)
{
    // The device under its own name, a link to it and a second spelling of
    // the same path, in the system's list and among the extra ports.
    const std::filesystem::path link = m_dir / "device link";
    std::filesystem::create_symlink(m_device.PortPath(), link);
    const std::string port = m_device.PortPath();
    // Puts "/./" before the last part of the path: "/dev/pts/4" would become "/dev/pts/./4", a
    // different string for the same device.
    const std::string respelled = std::filesystem::path(port).parent_path().string() + "/./" +
                                  std::filesystem::path(port).filename().string();
    std::ofstream(SettingsPath(), std::ios::binary)
        << "[Serial Ports]\r\nExtra Ports=" << link.string() << ";" << respelled << ";/dev/null/absent\r\n";

    RecordingWindow wnd;
    CTesselDlg dlg(wnd);
    dlg.SetSystemPorts([port] { return std::vector<std::string>{port}; });
    dlg.OnInitDialog();
    EXPECT_EQ(wnd.Text(IDC_STATUS), "Connected!");
    // Four entries shrink to two. The device stays under the name that came first, the one in the
    // system's list, and the absent port stays although nothing is there.
    EXPECT_EQ(dlg.Search().PortList(), (std::vector<std::string>{port, "/dev/null/absent"}));
}

TEST_F(Startup, RestoresALongPackagePathWhole)
{
    // Two folders of 180 characters put the package's path well past 260.
    const std::filesystem::path folder = m_dir / std::string(180, 'a') / std::string(180, 'b');
    std::filesystem::create_directories(folder);
    const std::string name = "long path package.bin";
    const std::string path = (folder / name).string();
    // Guards the test itself: with a shorter path it would pass without trying a long one.
    ASSERT_GT(path.size(), 400u);
    std::filesystem::copy_file(PackagePath(), path);
    const std::string settings = SettingsPath().string();
    ASSERT_TRUE(WritePrivateProfileString("latest_file", "FILE_PATH", path, settings));
    ASSERT_TRUE(WritePrivateProfileString("latest_file", "FILE_NAME", name, settings));

    RecordingWindow wnd;
    CTesselDlg dlg(wnd);
    dlg.SetSystemPorts([] { return std::vector<std::string>(); });
    dlg.OnInitDialog();
    // A path cut short anywhere between the settings file and the dialog would differ here, and
    // the model box below would stay empty because no file would be found.
    EXPECT_EQ(dlg.FilePath(), path);
    EXPECT_EQ(wnd.Text(IDC_FILE_NAME), name);
    EXPECT_EQ(wnd.Text(IDC_PKG_MODEL), "KZT5") << "the package was not inspected";
}

TEST_F(Startup, LooksForTheSettingsFileInTheCurrentDirectory)
{
    // The folder of the program is not where the file goes.
    const std::filesystem::path elsewhere = m_dir / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    // The lines end in a plain "\n" here, unlike the "\r\n" of the other settings texts, and the
    // value must be read all the same.
    std::ofstream(elsewhere / kSettingsName) << "[logging]\nlog enabled=1\n";
    std::filesystem::current_path(elsewhere);

    RecordingWindow wnd;
    CTesselDlg dlg(wnd);
    dlg.SetSystemPorts([] { return std::vector<std::string>(); });
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.SettingsPath(), (elsewhere / kSettingsName).string());
    EXPECT_TRUE(dlg.LogEnabled());
    // SettingsPath() still points into the fixture's folder, which was the current directory until
    // a moment ago, so nothing may appear there.
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

TEST_F(Startup, StartsWithDefaultsBesideASettingsNameItMustNotUse)
{
    const std::filesystem::path elsewhere = m_dir / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, so a plain
    // open would hang start-up. Writing through the dangling link would create its target in the
    // other folder.
    const Case cases[] = {
        {"a FIFO, which nobody writes", [&] { ASSERT_EQ(mkfifo(SettingsPath().c_str(), 0600), 0); }},
        {"a link into another folder, to no file",
         [&] { std::filesystem::create_symlink(elsewhere / kSettingsName, SettingsPath()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        RecordingWindow wnd;
        CTesselDlg dlg(wnd);
        dlg.SetSystemPorts([] { return std::vector<std::string>(); });
        EXPECT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(wnd.Text(IDC_FILE_NAME), " ");
        EXPECT_FALSE(dlg.LogEnabled());
        EXPECT_FALSE(std::filesystem::exists(elsewhere / kSettingsName)) << "a file was made out of the folder";
        // Removes the FIFO or the link itself, not what the link points to. The next case needs
        // the name free, as neither mkfifo nor create_symlink replaces an existing entry.
        std::filesystem::remove(SettingsPath());
    }
}

} // namespace
