// The Windows side of the serial link that needs no device: port names and
// the paths they open as, the identities that tell two names of one port,
// what the device manager's instance ids say, and a port that cannot be
// opened. NUL stands for a device that exists but is no serial port.
#include <gtest/gtest.h>

#include <windows.h>

#include "serial/PortInfo.h"
#include "serial/PortList.h"
#include "serial/SerialPort.h"

namespace {

// Taken to be absent from the machine that runs the tests; a machine that really has this port
// would fail them.
const std::string kMissingPort = "COM249";

TEST(WindowsPortNames, OpenAsDevicePaths)
{
    EXPECT_EQ(PortDevicePath("COM3"), "\\\\.\\COM3");
    EXPECT_EQ(PortDevicePath("COM12"), "\\\\.\\COM12");
    EXPECT_EQ(PortDevicePath("\\\\.\\COM12"), "\\\\.\\COM12") << "a path stays as it is";
    EXPECT_EQ(PortDeviceName("\\\\.\\COM12"), "COM12");
    EXPECT_EQ(PortDeviceName("COM12"), "COM12");
}

TEST(WindowsPortNames, TwoNamesOfOneDeviceHaveOneIdentity)
{
    const std::optional<std::string> nul = PortIdentity("NUL");
    // Must come first: with no identity for NUL, the comparison below could pass on two empty
    // results.
    ASSERT_TRUE(nul.has_value());
    EXPECT_EQ(PortIdentity("\\\\.\\NUL"), nul);
    EXPECT_EQ(PortIdentity(kMissingPort), std::nullopt);
    EXPECT_TRUE(PortExists("NUL"));
    EXPECT_FALSE(PortExists(kMissingPort));
}

// An empty string in a row means that this part of the identity must come out empty.
struct InstanceRow {
    const char* name;
    const char* instanceId;
    const char* vid;
    const char* pid;
    const char* serial;
};

// Googletest finds this function through the namespace of the row type, so it has to stay in the
// same namespace. It makes a failure show the row's name.
void PrintTo(const InstanceRow& row, std::ostream* out)
{
    *out << row.name;
}

class InstanceIds : public ::testing::TestWithParam<InstanceRow> {};

TEST_P(InstanceIds, GiveTheUsbIdentity)
{
    const InstanceRow& row = GetParam();
    // Made anew for each row, so nothing from an earlier id can fill a field that should stay
    // empty.
    SerialPortInfo info;
    ReadInstanceId(row.instanceId, &info);
    EXPECT_EQ(info.vid, row.vid);
    EXPECT_EQ(info.pid, row.pid);
    EXPECT_EQ(info.serial, row.serial);
}

// The last part of a USB id is a serial number only when the device has one. Otherwise Windows
// makes up a part with & in it, as in 5&2D4B0B5C&0&2, and the serial must stay empty. The FTDI bus
// joins the parts with + and puts the serial right after the product id.
const InstanceRow kInstanceRows[] = {
    {"usb_with_serial", "USB\\VID_2341&PID_0043\\75735353038351E0A1C1", "2341", "0043", "75735353038351E0A1C1"},
    {"usb_without_serial", "USB\\VID_1A86&PID_7523\\5&2D4B0B5C&0&2", "1A86", "7523", ""},
    {"usb_interface", "USB\\VID_0483&PID_5740&MI_00\\6&1B2C3D4&0&0000", "0483", "5740", ""},
    {"ftdi_bus", "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "0403", "6001", "A50285BIA"},
    {"lower_case", "usb\\vid_0403&pid_6015\\DN01ABCD", "0403", "6015", "DN01ABCD"},
    {"platform_port", "ACPI\\PNP0501\\1", "", "", ""},
};

// The row names become test names, so they may hold only letters, digits and underscores and must
// differ from each other.
INSTANTIATE_TEST_SUITE_P(Windows, InstanceIds, ::testing::ValuesIn(kInstanceRows),
                         [](const ::testing::TestParamInfo<InstanceRow>& info) { return info.param.name; });

TEST(WindowsPortProblems, SayWhyAPortCannotBeUsed)
{
    EXPECT_EQ(PortPathProblem(kMissingPort), "no such port: " + kMissingPort);
    EXPECT_EQ(PortPathProblem("NUL"), "NUL is not a serial port");
}

TEST(WindowsSerialPort, OpenOfWhatIsNoPortLeavesItClosed)
{
    CSerialPort port;
    EXPECT_EQ(port.Open(kMissingPort, 115200), LineError::CannotOpen);
    EXPECT_EQ(port.LastOpenError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Open("NUL", 115200), LineError::CannotOpen) << "a device without serial settings";
    EXPECT_FALSE(port.IsOpen());
    // Both the path and the rate are bad here, and the rate is what gets reported.
    EXPECT_EQ(port.Open(kMissingPort, 0), LineError::NoBaudRate);
    port.Close();
    port.Close();
    EXPECT_EQ(port.WriteBytes(reinterpret_cast<const uint8_t*>("abc"), 3), (WriteResult{0, LineError::NotOpen}));
    uint8_t byte = 0x55;
    // Tried with no limit and with a short one; neither may touch the caller's byte.
    EXPECT_FALSE(port.ReadByte(0, &byte));
    EXPECT_FALSE(port.ReadByte(20, &byte));
    EXPECT_EQ(byte, 0x55);
}

} // namespace
