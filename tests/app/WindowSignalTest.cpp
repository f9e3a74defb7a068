// The window program ended by a signal in the middle of an exchange puts the
// port back as it found it, as the command line does.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "devsim/lib/SimDevice.h"
#include "support/PortAsFound.h"
#include "support/ProgramRun.h"

namespace {

bool Received(const devsim::SimDevice& device, const std::string& command)
{
    const auto commands = device.GetReceived().commands;
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

TEST(WindowSignal, PutsThePortBackAsFound)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // The device takes the version query and never answers it, so the
        // window is inside that exchange, with the port held, when the
        // signal comes.
        devsim::SimDevice device;
        device.AddFault({"UIV", devsim::Step::Answer, devsim::FaultKind::Silent, -1});
        ASSERT_TRUE(device.Start());
        const termios found = SetLikeATerminal(device.PortPath());
        std::string pattern = (std::filesystem::temp_directory_path() / "fw-window-signal-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        const std::filesystem::path dir = pattern;
        std::ofstream(dir / "Marvex KZT3_5 Flashwright V1.01.ini")
            << "[Serial Ports]\r\nExtra Ports=" << device.PortPath() << "\r\n";

        const StartedProgram window = StartProgram(std::string(FW_BINARY_DIR) + "/app/flashwright", {},
                                                   {"PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen"}, dir);
        ASSERT_GT(window.pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Received(device, "UIV") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(Received(device, "UIV"));

        kill(window.pid, signal);
        EXPECT_EQ(FinishProgram(window).exitCode, 130);

        ExpectPortAsFound(device.PortPath(), found);
        std::filesystem::remove_all(dir);
    }
}

} // namespace
