// The dialog logic on the real window: start-up against the simulated device
// before the window shows, and the buttons reaching their handlers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <QAbstractButton>

#include "QtTestApp.h"
#include "devsim/lib/SimDevice.h"
#include "engine/DownloadSteps.h"
#include "pack/lib/PackageBuilder.h"
#include "settings/PrivateProfile.h"
#include "support/DialogStates.h"
#include "ui/TesselDlg.h"
#include "ui/qt/QtWindow.h"

namespace {

const char kSettingsName[] = "Marvex KZT3_5 Flashwright V1.01.ini";

// A temporary current directory, the simulated device, and the dialog on a
// window; the system's own ports are left out of the search.
class DialogOnWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        m_previousDir = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "fw-dialog-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        std::filesystem::current_path(m_dir);
        ASSERT_TRUE(m_device.Start());
        std::ofstream(m_dir / kSettingsName) << "[Serial Ports]\nExtra Ports=" << m_device.PortPath() << "\n";

        m_window.emplace();
        m_dlg.emplace(*m_window);
        m_dlg->SetSystemPorts([] { return std::vector<std::string>(); });
        m_dlg->SetExitProcess([this](int code) { m_exitCodes.push_back(code); });
    }
    void TearDown() override
    {
        m_dlg.reset();
        m_window.reset();
        m_device.Stop();
        std::filesystem::current_path(m_previousDir);
        std::filesystem::remove_all(m_dir);
    }

    std::string Text(int id) { return m_window->GetDlgItemText(id); }
    void Click(int id) { static_cast<QAbstractButton*>(m_window->Control(id))->click(); }
    // A package the dialog has inspected, in the current folder.
    void ChoosePackage()
    {
        pack::PackageSpec spec;
        spec.ui = pack::Image{pack::RandomBytes(5000, 1), 11};
        spec.rd = pack::Image{pack::RandomBytes(3000, 2), 12};
        std::string error;
        ASSERT_TRUE(
            pack::WritePackageFile((m_dir / "package.bin").string(), pack::BuildFirmwarePackage(spec).bytes, &error))
            << error;
        m_dlg->SetFilePath((m_dir / "package.bin").string());
        m_dlg->ParsePackage();
    }
    // Runs the window, the package chosen, with a look every 10 ms until
    // `step` says it is done.
    void RunWatched(const std::function<bool()>& step)
    {
        QTimer::singleShot(0, &*m_window, [this, step] {
            ChoosePackage();
            auto* look = new QTimer(&*m_window);
            QObject::connect(look, &QTimer::timeout, [this, look, step] {
                if (!step())
                    return;
                look->stop();
                m_window->close();
            });
            look->start(10);
        });
        m_window->DoModal([this] { return m_dlg->OnInitDialog(); });
    }
    // Answers the message box on show, keeping its text.
    bool AnswerMessageBox(std::vector<std::string>& texts)
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return false;
        texts.push_back(box->text().toStdString());
        box->button(QMessageBox::Ok)->click();
        return true;
    }
    std::string StoredAutoConnectState()
    {
        return GetPrivateProfileString("Auto Connect Check Box", "Auto Connect State", "", 10,
                                       (m_dir / kSettingsName).string());
    }

    std::filesystem::path m_previousDir;
    std::filesystem::path m_dir;
    devsim::SimDevice m_device;
    std::optional<CQtWindow> m_window;
    std::optional<CTesselDlg> m_dlg;
    std::vector<int> m_exitCodes;
};

TEST_F(DialogOnWindow, ReadsTheDeviceBeforeTheWindowFirstShows)
{
    bool hiddenDuringStartUp = false, shownAfterwards = false, focusOnOpen = false;
    std::string statusAtStartUp, modelAtStartUp;
    QTimer::singleShot(0, &*m_window, [&] {
        shownAfterwards = m_window->isVisible();
        focusOnOpen = m_window->focusWidget() == m_window->Control(IDC_OPEN);
        m_window->close();
    });
    m_window->DoModal([&] {
        const bool result = m_dlg->OnInitDialog();
        hiddenDuringStartUp = !m_window->isVisible();
        statusAtStartUp = Text(IDC_STATUS);
        modelAtStartUp = Text(IDC_DEV_MODEL);
        return result;
    });
    EXPECT_TRUE(hiddenDuringStartUp);
    EXPECT_TRUE(shownAfterwards);
    EXPECT_TRUE(focusOnOpen) << "the first tab stop has the focus";
    EXPECT_EQ(statusAtStartUp, "Connected!");
    EXPECT_EQ(modelAtStartUp, "KZT5");
    EXPECT_TRUE(m_exitCodes.empty());
}

// With auto connect stored on, the watcher's first read takes the buttons away
// and gives them back: the focus is on Open again, not on the file-name box
// that Qt moved it to when Open was disabled.
TEST_F(DialogOnWindow, WatchersFirstReadLeavesTheFocusOnOpen)
{
    std::ofstream(m_dir / kSettingsName, std::ios::app) << "[Auto Connect Check Box]\nAuto Connect State=Check On\n";
    QWidget* open = m_window->Control(IDC_OPEN);
    auto* fileName = static_cast<QLineEdit*>(m_window->Control(IDC_FILE_NAME));
    QWidget* focus = nullptr;
    QString selected;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (m_dlg->NeedsVersionRead() || !open->isEnabled())
            return;
        look.stop();
        focus = m_window->focusWidget();
        selected = fileName->selectedText();
        m_window->close();
    });
    look.start(10);
    m_window->DoModal([this] { return m_dlg->OnInitDialog(); });
    EXPECT_EQ(Text(IDC_STATUS), "Connected!");
    EXPECT_EQ(focus, open) << (focus ? focus->objectName().toStdString() : "no focus");
    EXPECT_EQ(selected, "");
}

// Open starts where the last package is (the path the settings keep, or the
// last one chosen), and in the current folder when there is none or its
// folder has gone.
TEST_F(DialogOnWindow, OpenStartsInTheLastPackagesFolder)
{
    const std::filesystem::path packages = m_dir / "packages";
    std::filesystem::create_directory(packages);
    const struct {
        std::string storedPath;
        std::filesystem::path folder;
    } rows[] = {
        {(packages / "last.bin").string(), packages},
        {" ", m_dir}, // the settings' default
        {(m_dir / "gone" / "last.bin").string(), m_dir},
    };
    m_dlg->OnInitDialog();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.storedPath);
        m_dlg->SetFilePath(row.storedPath); // as start-up reads it from the settings
        QString startFolder;
        QTimer poll;
        AnswerWhenShown<QFileDialog>(poll, [&](QFileDialog* dialog) {
            startFolder = dialog->directory().absolutePath();
            dialog->reject();
        });
        Click(IDC_OPEN);
        EXPECT_EQ(startFolder.toStdString(), row.folder.string());
    }
}

TEST_F(DialogOnWindow, CloseButtonEndsTheProcessWithCodeZero)
{
    m_dlg->OnInitDialog();
    static_cast<QPushButton*>(m_window->Control(IDC_CLOSE))->click();
    EXPECT_EQ(m_exitCodes, std::vector<int>{0});
}

TEST_F(DialogOnWindow, AutoConnectBoxStoresItsState)
{
    m_dlg->OnInitDialog();
    auto* box = static_cast<QCheckBox*>(m_window->Control(IDC_AUTO_CONNECT));

    box->click();
    EXPECT_EQ(StoredAutoConnectState(), "Check On");
    EXPECT_EQ(m_dlg->AutoConnect(), 1);
    EXPECT_EQ(m_dlg->DownloadCompleted(), 0);

    DialogStates::SetDownloadCompleted(*m_dlg);
    box->click();
    EXPECT_EQ(StoredAutoConnectState(), "Check Off");
    EXPECT_EQ(m_dlg->AutoConnect(), 0);
    EXPECT_EQ(m_dlg->DownloadCompleted(), 0);
}

TEST_F(DialogOnWindow, ReadVersionButtonQueriesTheDevice)
{
    m_dlg->OnInitDialog();
    m_window->SetDlgItemText(IDC_STATUS, "");
    static_cast<QPushButton*>(m_window->Control(IDC_READ_VERSION))->click();
    EXPECT_EQ(Text(IDC_STATUS), "Connected!");
    EXPECT_TRUE(m_window->Control(IDC_READ_VERSION)->isEnabled());
}

TEST_F(DialogOnWindow, WindowClosedWhileAWorkerRunsOutlivesTheWorker)
{
    std::atomic<bool> workerDone{false};
    QTimer::singleShot(0, &*m_window, [&] {
        m_dlg->StartWorker([&] {
            // Still at work after the window's close command.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            m_window->SetDlgItemText(IDC_PHASE_TEXT, "GPS");
            DialogStates::SetDeviceValues(*m_dlg, {});
            workerDone = true;
        });
        m_window->close();
    });
    m_window->DoModal(nullptr);
    m_dlg.reset(); // the dialog goes only after its worker
    EXPECT_TRUE(workerDone);
    EXPECT_EQ(Text(IDC_PHASE_TEXT), "GPS");
}

// A click on Start Download while the watcher searches waits for the search
// to give the port up, then downloads: here to no device, so the failure box.
TEST_F(DialogOnWindow, StartDownloadDuringASearchStartsWhenTheSearchEnds)
{
    m_device.SetBeaconing(false); // each search listens out its time on the port
    std::vector<std::string> boxes;
    bool clicked = false;
    RunWatched([&] {
        if (!clicked) {
            if (!m_dlg->AutoConnect())
                Click(IDC_AUTO_CONNECT);
            // The port is taken: the watcher is in its search.
            if (m_dlg->Ports().TryAcquire().Held())
                return false;
            clicked = true;
            Click(IDC_START_DOWNLOAD);
            return false;
        }
        AnswerMessageBox(boxes);
        return !boxes.empty() && m_dlg->Busy() == 0 && m_window->Control(IDC_START_DOWNLOAD)->isEnabled();
    });
    EXPECT_EQ(boxes, std::vector<std::string>{kDownloadFailedText});
}

// With auto connect on, a device pulled during the download always gets its
// failure box, whatever the watcher does meanwhile; a few times over.
TEST_F(DialogOnWindow, FailureBoxShowsWhenTheDeviceIsPulledWithAutoConnectOn)
{
    constexpr int kRuns = 4;
    devsim::Config paced;
    paced.paced = true;
    m_device.SetConfig(paced);
    std::vector<std::string> boxes;
    int runs = 0;
    bool downloading = false;
    RunWatched([&] {
        if (!m_dlg->AutoConnect())
            Click(IDC_AUTO_CONNECT);
        AnswerMessageBox(boxes);
        if (!downloading) {
            if (Text(IDC_STATUS) != "Connected!" || !m_window->Control(IDC_START_DOWNLOAD)->isEnabled())
                return false;
            downloading = true;
            Click(IDC_START_DOWNLOAD);
            return false;
        }
        const devsim::Received got = m_device.GetReceived();
        if (std::find(got.commands.begin(), got.commands.end(), "DUI") != got.commands.end() && got.ui.size() > 512)
            m_device.Unplug();
        if (m_dlg->Busy() != 0 || !m_window->Control(IDC_START_DOWNLOAD)->isEnabled())
            return false;
        // The run has ended and its box has been answered.
        downloading = false;
        m_device.ClearReceived();
        m_device.Plug();
        return ++runs == kRuns;
    });
    EXPECT_EQ(boxes, std::vector<std::string>(kRuns, kDownloadFailedText));
}

} // namespace
