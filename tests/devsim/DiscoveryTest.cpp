// Beaconing, the found reply, the handshake rules, and the port coming and going.
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "SimDeviceFixture.h"

using Bytes = RawHost::Bytes;

namespace {

class DiscoveryTest : public SimDeviceFixture {};

TEST_F(DiscoveryTest, BeaconsOnlyWhileThePortIsAt4800Baud) {
    struct Row {
        const char* name;
        speed_t baud;
        bool beacons;
    };
    const Row rows[] = {{"9600", B9600, false}, {"115200", B115200, false}, {"4800", B4800, true},
                        {"38400", B38400, false}, {"4800 again", B4800, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(host->Open(row.baud));
        if (row.beacons) {
            // Several beacons, 10-20 ms apart: 5 within a generous second.
            EXPECT_EQ(host->Read(5, 1000), Bytes(5, 0xFD));
        } else {
            host->Read(1, 30); // a beacon sent before the port was set
            EXPECT_EQ(host->Read(1, 150), Bytes{});
        }
        host->Close();
    }
}

TEST_F(DiscoveryTest, TheFoundReplySilencesBeaconsAndASessionNeeds115200) {
    ASSERT_TRUE(host->Find());
    host->SetBaud(B9600);
    host->Write("SYN");
    EXPECT_EQ(host->Read(3, 200), Bytes{}) << "no session at 9600 baud";
    host->SetBaud(B115200);
    host->Write("SYN");
    EXPECT_EQ(host->Read(3), Word("SYN"));
}

TEST_F(DiscoveryTest, AFoundDeviceWaitsForAHostSlowToReopenThePort) {
    // The found reply, then a loaded host that takes longer to come back at
    // 115200 baud than any timer of the device runs.
    ASSERT_TRUE(host->Open(B4800));
    ASSERT_EQ(host->Read(1), Bytes{0xFD});
    host->Write(Bytes{0xFE, 0xFE, 0xFE});
    host->Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(host->Open(B115200));
    host->Write("SYN");
    EXPECT_EQ(host->Read(3), Word("SYN"));
}

TEST_F(DiscoveryTest, WithoutTheFoundReplySynIsIgnored) {
    ASSERT_TRUE(host->Open(B115200));
    host->Write("SYN");
    EXPECT_EQ(host->Read(3, 200), Bytes{});
}

TEST_F(DiscoveryTest, BeaconsResumeWhenTheHostSearchesAgain) {
    // After a found reply with the port left at 4800 (the host went on
    // searching), and when the host goes back to 4800 in mid-session.
    ASSERT_TRUE(host->Open(B4800));
    ASSERT_EQ(host->Read(1), Bytes{0xFD});
    host->Write(Bytes{0xFE, 0xFE, 0xFE});
    host->Close();
    ASSERT_TRUE(host->Open(B4800));
    EXPECT_EQ(host->Read(1), Bytes{0xFD});
    ASSERT_TRUE(host->Connect());
    host->Write("UIV");
    ASSERT_EQ(host->Read(3), Word("DAT"));
    ASSERT_TRUE(host->Open(B4800));
    EXPECT_EQ(host->Read(1), Bytes{0xFD});
    // The abandoned query left nothing behind: a new one runs whole.
    ASSERT_TRUE(host->Connect());
    EXPECT_EQ(host->Query("UIV", 2), (Bytes{0x05, 0x0C}));
}

TEST_F(DiscoveryTest, AfterSilenceTheDeviceStartsOver) {
    ASSERT_TRUE(host->Connect());
    host->Write("U");
    host->Read(1, 800); // the device gives up waiting for the rest
    host->Write("UIV");
    EXPECT_EQ(host->Read(3, 300), Bytes{}) << "the session ended with the silence";
}

// The command is the word after the sync: the tail of one exchange ("END")
// and the head of the next ("UIV") do not spell one ("DUI"); another sync does.
TEST_F(DiscoveryTest, TheCommandIsTheWordRightAfterTheSync) {
    ASSERT_TRUE(host->Connect());
    host->Write("ENDUIV");
    EXPECT_EQ(host->Read(3, 300), Bytes{}) << "no command taken";
    host->Write("SYN");
    EXPECT_EQ(host->Read(3, 300), (Bytes{'S', 'Y', 'N'}));
    EXPECT_EQ(host->Query("UIV", 2).size(), 2u);
    EXPECT_EQ(device->GetReceived().commands, (std::vector<std::string>{"UIV", "END"})) << "the query and its end";
}

TEST_F(DiscoveryTest, ADeviceThatNeverBeaconsOrAnswersNothing) {
    devsim::Config silent;
    silent.beacon = false;
    StartDevice(silent);
    ASSERT_TRUE(host->Open(B4800));
    EXPECT_EQ(host->Read(1, 200), Bytes{});

    device->SetBeaconing(true);
    EXPECT_EQ(host->Read(1), Bytes{0xFD});

    devsim::Config mute;
    mute.mute = true;
    device->SetConfig(mute);
    ASSERT_TRUE(host->Find());
    host->Write("SYN");
    EXPECT_EQ(host->Read(3, 300), Bytes{});
}

TEST_F(DiscoveryTest, UnplugHangsUpTheHostAndPlugBringsThePathBack) {
    ASSERT_TRUE(host->Connect());
    device->Unplug();
    pollfd fds{host->fd(), POLLIN, 0};
    ASSERT_EQ(poll(&fds, 1, 1000), 1);
    EXPECT_TRUE(fds.revents & POLLHUP);
    struct stat info {};
    EXPECT_NE(stat(device->PortPath().c_str(), &info), 0);
    RawHost other(device->PortPath());
    EXPECT_FALSE(other.Open(B4800));

    device->Plug();
    ASSERT_TRUE(host->Connect());
    EXPECT_EQ(host->Query("UIV", 2), (Bytes{0x05, 0x0C}));
}

TEST_F(DiscoveryTest, StopRemovesThePortAndAGivenLinkPathIsUsed) {
    const std::string folder = ::testing::TempDir();
    const std::string link = folder + "/devsim-link-" + std::to_string(getpid());
    devsim::SimDevice linked;
    ASSERT_TRUE(linked.Start(link));
    EXPECT_EQ(linked.PortPath(), link);
    RawHost viaLink(link);
    ASSERT_TRUE(viaLink.Connect());
    EXPECT_EQ(viaLink.Query("UIV", 2), (Bytes{0x05, 0x0C}));
    linked.Stop();
    struct stat info {};
    EXPECT_NE(lstat(link.c_str(), &info), 0);
}

} // namespace
