// What the simulated device received, written out a file a part for a check
// from outside (flashwright-devsim --received DIR).
#include <gtest/gtest.h>

#include "devsim/lib/CommandLine.h"
#include "devsim/lib/ReceivedParts.h"
#include "devsim/lib/Wire.h"
#include "support/TempFiles.h"

namespace {

TEST(DevsimReceivedParts, EachPartGoesToItsOwnFileAsTaken)
{
    // The gps part is left empty on purpose, to cover a part that was never received.
    devsim::Received received;
    received.ui = {1, 2, 3};
    received.rd = {4};
    received.sound = {5, 6};
    received.database = {7, 8, 9, 10};
    received.databaseKeyWord = 0x1234;
    TempFolder folder;
    std::string error;
    ASSERT_TRUE(devsim::WriteReceivedParts(received, folder.Path(""), &error)) << error;

    // A string made from a literal stops at its first zero byte, so the test data uses non-zero
    // values only.
    EXPECT_EQ(ReadWholeFile(folder.Path("ui.bin")), std::string("\x01\x02\x03"));
    EXPECT_EQ(ReadWholeFile(folder.Path("rd.bin")), std::string("\x04"));
    EXPECT_EQ(ReadWholeFile(folder.Path("gps.bin")), std::string()) << "a part not received";
    EXPECT_EQ(ReadWholeFile(folder.Path("sound.bin")), std::string("\x05\x06"));
    EXPECT_EQ(ReadWholeFile(folder.Path("database.bin")), std::string("\x07\x08\x09\x0A"));
}

TEST(DevsimReceivedParts, AFolderThatCannotTakeThemSaysSo)
{
    TempFolder folder;
    std::string error;
    // Names a folder that was never created inside the temporary one, so the files cannot be
    // opened for writing.
    EXPECT_FALSE(devsim::WriteReceivedParts({}, folder.Path("no such folder"), &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

TEST(DevsimReceivedParts, TheCommandLineNamesTheFolder)
{
    devsim::Options options;
    std::string error;
    ASSERT_EQ(devsim::ParseCommandLine({"--received", "/tmp/parts", "--paced"}, &options, &error), devsim::Parsed::Run)
        << error;
    EXPECT_EQ(options.receivedFolder, "/tmp/parts");
    EXPECT_EQ(devsim::ParseCommandLine({"--received"}, &options, &error), devsim::Parsed::Bad);
    ASSERT_EQ(devsim::ParseCommandLine({"--first-byte", "/tmp/first"}, &options, &error), devsim::Parsed::Run);
    EXPECT_EQ(options.firstByteFile, "/tmp/first");
}

TEST(DevsimReceivedParts, TheMomentOfTheHostsFirstByteIsKeptAndWritten)
{
    devsim::Received received;
    devsim::Wire wire(received);
    const uint8_t byte = 0xFE;
    wire.Take(&byte, 0, 1000, 0);
    wire.Take(&byte, 1, 5000, 0);
    wire.Take(&byte, 1, 9000, 0);
    EXPECT_EQ(received.firstByteNanos, 5000);

    TempFolder folder;
    std::string error;
    ASSERT_TRUE(devsim::WriteFirstByteMoment(received, folder.Path("first"), &error)) << error;
    EXPECT_EQ(ReadWholeFile(folder.Path("first")), std::string("5000\n"));
}

} // namespace
