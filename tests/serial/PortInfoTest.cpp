/*
 * Builds a throwaway sysfs and /dev out of folders, links and small files, and compares the port
 * descriptions read from them with expected records. FakeSystem owns the tree; the PortInfoTest
 * fixture fills it with four ports before each of its tests and also holds the matching records,
 * so a change in SetUp usually needs one there too. Folders() is what steers the describing
 * functions to the tree instead of the machine's own ports. The PortPath tests take no such
 * folders: they use real paths and pseudo-terminals, plus links in the temporary folder that they
 * remove at the end.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "PtyLine.h"
#include "serial/PortInfo.h"
#include "serial/SerialPort.h"

namespace fs = std::filesystem;

// gtest finds this by argument-dependent lookup when a comparison fails, so it has to stay in the
// namespace of SerialPortInfo, outside the unnamed one below.
void PrintTo(const SerialPortInfo& info, std::ostream* out)
{
    *out << "{" << info.path << " by-id=" << info.byId << " driver=" << info.driver << " " << info.vid << ":"
         << info.pid << " '" << info.manufacturer << "' '" << info.product << "' '" << info.serial
         << "' latency=" << (info.latencyTimerMs ? std::to_string(*info.latencyTimerMs) : "none") << "}";
}

namespace {

// A temporary folder holding sys/ and dev/ as the kernel and udev lay them out,
// with the kernel's relative links: /sys/class/tty/NAME links to the tty's
// folder under the device that owns it, whose "device" link leads back up.
class FakeSystem {
public:
    FakeSystem()
    {
        // mkdtemp overwrites the six X's in place, so the pattern must be a writable string;
        // afterwards it holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "fw-sysfs-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "cannot create a temporary folder";
        m_root = pattern;
        // Made up front because creating a link or a file does not create its parents: Tty writes
        // into dev and ByIdLink into by-id.
        fs::create_directories(m_root / "dev" / "serial" / "by-id");
    }
    // remove_all deletes links without following them, so the loops between tty and device folders
    // do no harm.
    ~FakeSystem() { fs::remove_all(m_root); }

    SystemFolders Folders() const
    {
        return {(m_root / "sys").string(), (m_root / "dev").string(), (m_root / "dev/serial/by-id").string()};
    }
    std::string Dev(const std::string& name) const { return (m_root / "dev" / name).string(); }

    // A device folder under sys/devices with the given attributes.
    fs::path Device(const std::string& relative, const std::vector<std::pair<std::string, std::string>>& attributes = {})
    {
        // Each value is written with a trailing newline, while the expected records have none:
        // "0403\n" in the file must be read as "0403".
        const fs::path dir = m_root / "sys/devices" / relative;
        fs::create_directories(dir);
        for (const auto& [name, value] : attributes)
            std::ofstream(dir / name) << value << "\n";
        return dir;
    }
    // The driver's name is carried only by the last part of the link's target, as in
    // bus/platform/drivers/serial8250. The device folder must exist already, and a second driver
    // for the same device would throw because the link is there.
    void BindDriver(const fs::path& device, const std::string& bus, const std::string& driver)
    {
        const fs::path driverDir = m_root / "sys/bus" / bus / "drivers" / driver;
        fs::create_directories(driverDir);
        Link(driverDir, device / "driver");
    }
    // The last part of the "subsystem" link's target names the bus. SetUp gives this link to the
    // serial-base levels only, whose own drivers must not show up in the description.
    void JoinBus(const fs::path& device, const std::string& bus)
    {
        fs::create_directories(m_root / "sys/bus" / bus);
        Link(m_root / "sys/bus" / bus, device / "subsystem");
    }
    // The tty NAME of device, its class entry and its device node.
    void Tty(const fs::path& device, const std::string& name)
    {
        const fs::path ttyDir = device / "tty" / name;
        fs::create_directories(ttyDir);
        // From device/tty/NAME this link reads "../..", which leads back to the device folder.
        Link(device, ttyDir / "device");
        fs::create_directories(m_root / "sys/class/tty");
        Link(ttyDir, m_root / "sys/class/tty" / name);
        // An empty regular file takes the place of the device node, since making a real one needs
        // privileges.
        std::ofstream(m_root / "dev" / name) << "";
    }
    void ByIdLink(const std::string& linkName, const std::string& ttyName)
    {
        Link(m_root / "dev" / ttyName, m_root / "dev/serial/by-id" / linkName);
    }
    std::string ByIdPath(const std::string& linkName) const { return (m_root / "dev/serial/by-id" / linkName).string(); }

private:
    // A relative link is resolved from the folder that holds it, so the target is expressed from
    // there: dev/ttyUSB0 seen from dev/serial/by-id becomes "../../ttyUSB0". The link's folder
    // must exist first.
    static void Link(const fs::path& target, const fs::path& link)
    {
        fs::create_symlink(fs::relative(target, link.parent_path()), link);
    }

    fs::path m_root;
};

const char kUsbBus[] = "pci0000:00/0000:00:14.0/usb1";
const char kFtdiById[] = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
const char kAcmById[] = "usb-Arduino__www.arduino.cc__0043_75830333-if00";

// An FTDI adapter (usb-serial: the port device sits below the USB interface
// and shows the latency timer), a CDC ACM board (the tty hangs off the
// interface itself) and two UARTs without USB, before and after Linux 6.5.
class PortInfoTest : public testing::Test {
protected:
    // gtest makes a new fixture for each test, so every test starts from its own fresh tree.
    void SetUp() override
    {
        const std::string usb = kUsbBus;
        // The USB identity sits on the device folder 1-1, two levels above the port device:
        // ttyUSB0, then 1-1:1.0, then 1-1. A description has to climb that far to find it.
        sys.Device(usb + "/1-1", {{"idVendor", "0403"}, {"idProduct", "6001"}, {"manufacturer", "FTDI"},
                                  {"product", "FT232R USB UART"}, {"serial", "A50285BI"}});
        sys.BindDriver(sys.Device(usb + "/1-1/1-1:1.0"), "usb", "ftdi_sio");
        const fs::path ftdiPort = sys.Device(usb + "/1-1/1-1:1.0/ttyUSB0", {{"latency_timer", "16"}});
        sys.BindDriver(ftdiPort, "usb-serial", "ftdi_sio");
        sys.Tty(ftdiPort, "ttyUSB0");
        sys.ByIdLink(kFtdiById, "ttyUSB0");

        // Without a product attribute the expected record has an empty product, while the other
        // fields are still filled.
        sys.Device(usb + "/1-2", {{"idVendor", "2341"}, {"idProduct", "0043"},
                                  {"manufacturer", "Arduino (www.arduino.cc)"}, {"serial", "75830333"}});
        const fs::path acmInterface = sys.Device(usb + "/1-2/1-2:1.0", {{"bInterfaceClass", "02"}});
        sys.BindDriver(acmInterface, "usb", "cdc_acm");
        sys.Tty(acmInterface, "ttyACM0");
        sys.ByIdLink(kAcmById, "ttyACM0");

        const fs::path uart = sys.Device("platform/serial8250");
        sys.BindDriver(uart, "platform", "serial8250");
        sys.Tty(uart, "ttyS1");
        // Has to follow Tty, because the path runs through the class link into the tty's folder.
        std::ofstream(sys.Folders().sysfs + "/class/tty/ttyS1/type") << "4\n";

        // Linux 6.5 and later: the tty hangs off a port and a controller on the serial-base bus.
        const fs::path pnpUart = sys.Device("pnp0/00:01");
        // This is the driver the description should name. The controller and port levels below
        // have drivers too, "ctrl" and "port", so taking the nearest one would give the wrong
        // answer.
        sys.BindDriver(pnpUart, "pnp", "serial");
        const fs::path controller = sys.Device("pnp0/00:01/00:01:0");
        sys.JoinBus(controller, "serial-base");
        sys.BindDriver(controller, "serial-base", "ctrl");
        const fs::path basePort = sys.Device("pnp0/00:01/00:01:0/00:01:0.0");
        sys.JoinBus(basePort, "serial-base");
        sys.BindDriver(basePort, "serial-base", "port");
        sys.Tty(basePort, "ttyS2");
        std::ofstream(sys.Folders().sysfs + "/class/tty/ttyS2/type") << "4\n";
    }

    SerialPortInfo Ftdi() const
    {
        // The values are matched to fields by position, and most are strings: reordering the
        // fields of SerialPortInfo would still compile but shift them. The last one is the latency
        // timer in milliseconds, which only this port has.
        return {sys.Dev("ttyUSB0"), sys.ByIdPath(kFtdiById), "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART",
                "A50285BI", 16};
    }
    SerialPortInfo Acm() const
    {
        return {sys.Dev("ttyACM0"), sys.ByIdPath(kAcmById), "cdc_acm", "2341", "0043", "Arduino (www.arduino.cc)",
                "", "75830333", std::nullopt};
    }
    SerialPortInfo Uart() const
    {
        return {sys.Dev("ttyS1"), "", "serial8250", "", "", "", "", "", std::nullopt};
    }
    SerialPortInfo SerialBaseUart() const
    {
        return {sys.Dev("ttyS2"), "", "serial", "", "", "", "", "", std::nullopt};
    }

    FakeSystem sys;
};

TEST_F(PortInfoTest, DescribesEachKindOfPort)
{
    // A port that sysfs does not know still gets a record, with the path filled in and the rest
    // left at its defaults.
    SerialPortInfo unknown;
    unknown.path = sys.Dev("ttyUSB7");
    // The path comes back as it was given, not resolved to the device node, while the other fields
    // match those of the node.
    SerialPortInfo byIdName = Ftdi();
    byIdName.path = sys.ByIdPath(kFtdiById);
    struct Row {
        const char* name;
        std::string path;
        SerialPortInfo expected;
    } const rows[] = {
        {"USB-serial adapter", sys.Dev("ttyUSB0"), Ftdi()},
        {"CDC ACM device, no product string", sys.Dev("ttyACM0"), Acm()},
        {"platform UART", sys.Dev("ttyS1"), Uart()},
        {"UART behind the serial-base bus", sys.Dev("ttyS2"), SerialBaseUart()},
        {"named by its by-id link", sys.ByIdPath(kFtdiById), byIdName},
        {"not in sysfs", sys.Dev("ttyUSB7"), unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DescribeSerialPort(row.path, sys.Folders()), row.expected);
    }
}

TEST_F(PortInfoTest, DescribesTheListedPortsInOrder)
{
    // Sorted by name: ttyACM0, ttyS1, ttyS2, ttyUSB0, which differs from the order SetUp creates
    // them in.
    EXPECT_EQ(DescribeSerialPorts(sys.Folders()), (std::vector<SerialPortInfo>{Acm(), Uart(), SerialBaseUart(), Ftdi()}));

    // The first port listed is ttyACM0, which does have a by-id link in the full tree, so an empty
    // name here comes from the missing folder alone.
    SystemFolders noById = sys.Folders();
    noById.byId += "/missing"; // udev made no by-id folder: no port has a stable name
    EXPECT_EQ(DescribeSerialPorts(noById).front().byId, "");
}

// udev's links lead to device nodes, which std::filesystem::equivalent
// refuses to compare (it says "not supported" for two character devices).
TEST(PortInfo, FindsTheByIdLinkOfADeviceNode)
{
    PtyLine line;
    PtyLine other;
    FakeSystem sys;
    const std::string link = sys.ByIdPath("usb-QEMU_QEMU_USB_SERIAL_FW0001-if00-port0");
    fs::create_symlink(line.Path(), link);
    // A second link to another terminal makes sure the match is by device and not simply the first
    // link found.
    fs::create_symlink(other.Path(), sys.ByIdPath("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));

    EXPECT_EQ(DescribeSerialPort(line.Path(), sys.Folders()).byId, link);
    EXPECT_EQ(DescribeSerialPort(link, sys.Folders()).byId, link);
}

// The checks the command line makes on a --port path before a search.
TEST(PortPath, SaysWhyAPortCannotBeUsed)
{
    PtyLine line;
    PtyLine held;
    CSerialPort holder;
    ASSERT_EQ(holder.Open(held.Path(), 115200), LineError::None);
    // The process id keeps test runs side by side apart; the removal that follows clears a
    // leftover link, on which create_symlink would throw.
    const std::string link = (fs::temp_directory_path() / ("fw-port-link-" + std::to_string(getpid()))).string();
    fs::remove(link);
    fs::create_symlink(line.Path(), link);

    // An empty problem means the port can be used. /dev/null/ttyUSB0 fails differently from a
    // plain missing name, as its parent is not a folder, yet must read the same; /dev/null is a
    // character device but no terminal.
    struct Row {
        std::string path;
        std::string problem;
    } const rows[] = {
        {line.Path(), ""},
        {link, ""},
        {"/dev/flashwright-no-such-port", "no such port: /dev/flashwright-no-such-port"},
        {"/dev/null/ttyUSB0", "no such port: /dev/null/ttyUSB0"},
        {"/dev/null", "/dev/null is not a serial port"},
        {"/tmp", "/tmp is not a serial port"},
        {held.Path(), held.Path() + " is in use by another program: close that program and try again"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(PortPathProblem(row.path), row.problem);
    }
    fs::remove(link);

    // The check leaves the port free for the search.
    CSerialPort port;
    EXPECT_EQ(port.Open(line.Path(), 115200), LineError::None);
}

// Root opens everything, so the check runs in a child that has given up root.
TEST(PortPath, NamesTheGroupWhenPermissionIsMissing)
{
    PtyLine line;
    // With no permission bits even the owner cannot open the line, yet stat still works, so the
    // group can be read below.
    ASSERT_EQ(chmod(line.Path().c_str(), 0), 0);
    struct stat info {};
    ASSERT_EQ(stat(line.Path().c_str(), &info), 0);
    const group* owner = getgrgid(info.st_gid);
    const std::string group = owner ? owner->gr_name : std::to_string(info.st_gid);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        // The group goes first: once the user id is no longer root, the process may not change its
        // group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        const std::string problem = PortPathProblem(line.Path());
        // _exit skips the destructors and gtest's own ending, which belong to the parent. The text
        // goes through the pipe because a failure recorded in the child would be lost.
        _exit(write(pipeFds[1], problem.data(), problem.size()) < 0 ? 3 : 0);
    }
    // While the parent holds a write end, the read loop below would never see end of file and
    // would hang.
    close(pipeFds[1]);
    std::string problem;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        problem.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(problem, "no permission to open " + line.Path() + ": join the group that owns it (" + group +
                           "), e.g. 'sudo usermod -aG " + group + " $USER', then log in again");
}

TEST(PortPath, TwoNamesOfOnePortHaveOneDeviceNumber)
{
    PtyLine line;
    PtyLine other;
    const std::string link = (fs::temp_directory_path() / ("fw-port-link-" + std::to_string(getpid()))).string();
    fs::remove(link);
    fs::create_symlink(line.Path(), link);

    // Checked first, since two empty results would also compare equal and the next line would then
    // prove nothing.
    ASSERT_TRUE(PortIdentity(line.Path()).has_value());
    EXPECT_EQ(PortIdentity(link), PortIdentity(line.Path()));
    EXPECT_NE(PortIdentity(other.Path()), PortIdentity(line.Path()));
    EXPECT_EQ(PortIdentity("/dev/flashwright-no-such-port"), std::nullopt);
    EXPECT_EQ(PortIdentity("/tmp"), std::nullopt) << "not a device: no number to compare";
    fs::remove(link);
}

} // namespace
