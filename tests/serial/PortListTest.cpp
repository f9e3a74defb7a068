#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "serial/PortList.h"

namespace fs = std::filesystem;

namespace {

// A tty class folder as the kernel lays it out: every terminal has a folder;
// real ports link a device with a driver; serial-core ports show their UART type.
class FakeTtyClass {
public:
    // The name depends on the process id alone, so two of these objects must not live at once in
    // one process. The remove clears what a killed run may have left.
    FakeTtyClass() : m_root(fs::temp_directory_path() / ("fw-tty-" + std::to_string(getpid())))
    {
        fs::remove_all(m_root);
    }
    ~FakeTtyClass() { fs::remove_all(m_root); }

    // A driver folder lies inside "device", so hasDriver makes both. Without uartType there is no
    // type file, as with the USB ports below.
    void Add(const std::string& name, bool hasDevice, bool hasDriver, const char* uartType = nullptr)
    {
        const fs::path dir = m_root / name;
        fs::create_directories(dir);
        if (hasDevice)
            fs::create_directories(dir / "device");
        if (hasDriver)
            fs::create_directories(dir / "device" / "driver");
        if (uartType)
            std::ofstream(dir / "type") << uartType << "\n";
    }
    std::string Root() const { return m_root.string(); }

private:
    fs::path m_root;
};

} // namespace

TEST(PortList, ListsRealPortsInNaturalOrder)
{
    FakeTtyClass tty;
    tty.Add("ttyUSB10", true, true);
    tty.Add("ttyUSB2", true, true);
    tty.Add("ttyACM0", true, true);
    tty.Add("ttyS0", true, true, "0"); // 8250 entry without a UART
    tty.Add("ttyS1", true, true, "4"); // a 16550A that answers
    tty.Add("ttyAMA0", true, true, "83");
    tty.Add("tty0", false, false); // virtual console
    tty.Add("ttyprintk", false, false);
    tty.Add("ttyX9", true, false); // device left without a driver

    EXPECT_EQ(
        ListSerialPortsIn(tty.Root(), "/dev"),
        (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyAMA0", "/dev/ttyS1", "/dev/ttyUSB2", "/dev/ttyUSB10"}));
    EXPECT_TRUE(ListSerialPortsIn(tty.Root() + "/missing", "/dev").empty());
}

TEST(PortList, NaturalLessOrdersNumbersByValue)
{
    struct Case {
        const char* a;
        const char* b;
        bool less;
    } const cases[] = {
        {"ttyUSB2", "ttyUSB10", true}, {"ttyUSB10", "ttyUSB2", false}, {"ttyS9", "ttyS10", true},
        {"ttyACM0", "ttyS0", true},    {"ttyS0", "ttyS0", false},      {"ttyS", "ttyS0", true},
        {"ttyS1", "ttyS01", false},    {"ttyS01", "ttyS1", true},      {"a1b2", "a1b10", true},
        {"ttyUSB0", "ttyUSB0a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(NaturalLess(c.a, c.b), c.less);
    }
}
