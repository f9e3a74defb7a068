#include <gtest/gtest.h>

#include "DownloadHarness.h"

// The end of a run gives the buttons back only once it has let go of
// everything: a Start Download click the moment they come back starts a
// second run that opens the package and completes.
namespace {

TEST(DownloadEnd, StartDownloadClickedTheMomentTheButtonsComeBackRunsAgain)
{
    const pack::PackageSpec spec = SmallFullPackage();
    DownloadHarness h(DeviceUpdatingTo(spec));
    ASSERT_TRUE(h.started);
    h.Choose(pack::BuildFirmwarePackage(spec).bytes);
    h.wnd.checks[IDC_RECOVERY_MODE] = true;

    h.dlg.OnBnClickedStartDownload();
    // Wait for the buttons to go, then click the moment Start Download is back.
    ASSERT_TRUE(h.wnd.PumpUntil([&] { return !h.wnd.IsEnabled(IDC_START_DOWNLOAD); }, std::chrono::seconds(10)));
    ASSERT_TRUE(h.wnd.PumpUntil([&] { return h.wnd.IsEnabled(IDC_START_DOWNLOAD); }, std::chrono::minutes(2)));
    ASSERT_EQ(h.wnd.messages, std::vector<std::string>{kCompletedText});
    h.dlg.OnCommand(IDC_START_DOWNLOAD, BN_CLICKED);

    // Until the second run ends, nothing gives the buttons back or clears busy.
    bool handedBackMidRun = false;
    ASSERT_TRUE(h.wnd.PumpUntil(
        [&] {
            if (h.wnd.messages.size() < 2 && (h.wnd.IsEnabled(IDC_START_DOWNLOAD) || h.dlg.Busy() == 0))
                handedBackMidRun = true;
            return h.wnd.messages.size() >= 2 && h.dlg.RunningWorkers() == 0;
        },
        std::chrono::minutes(2)));
    EXPECT_FALSE(handedBackMidRun);
    EXPECT_EQ(h.wnd.messages, (std::vector<std::string>{kCompletedText, kCompletedText}));
    EXPECT_EQ(h.dlg.Busy(), 0);
    // Both runs sent every phase, and the controls are back after the second.
    EXPECT_EQ(h.PhaseCommands().size(), 2 * kPhaseCommands.size());
    EXPECT_TRUE(h.wnd.IsEnabled(IDC_START_DOWNLOAD));
    EXPECT_TRUE(h.wnd.IsEnabled(IDC_OPEN));
}

} // namespace
