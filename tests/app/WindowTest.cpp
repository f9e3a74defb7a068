// The Qt window: its controls against the dialog template, and the window
// services the dialog logic relies on, from the interface thread and from
// worker threads while the window runs modally.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "QtTestApp.h"
#include "ui/qt/QtWindow.h"

namespace {

// Records the command messages the window dispatches, with the text of the
// file-name box and the thread at the moment each arrived.
class RecordingTarget : public ICommandTarget {
public:
    // One dispatched message. The text and thread are taken on arrival, so a later change to the
    // window cannot disguise a handler that ran too early or on the wrong thread.
    struct Command {
        int id;
        int notifyCode;
        std::string fileNameBox;
        bool onUiThread;
    };

    explicit RecordingTarget(CQtWindow& window) : m_window(window) { window.SetCommandTarget(this); }
    // Detaches from the window, which outlives this object: tests create the target as a local,
    // while the window is a fixture member.
    ~RecordingTarget() override { m_window.SetCommandTarget(nullptr); }

    void OnCommand(int id, int notifyCode) override
    {
        // Worker threads read the list through Commands() while the interface thread may be adding
        // to it, so both sides take the lock.
        const std::lock_guard lock(m_mutex);
        m_commands.push_back({id, notifyCode, m_window.GetDlgItemText(IDC_FILE_NAME), m_window.IsUiThread()});
    }
    // Returns a copy made under the lock, so the caller can go through it while further commands
    // arrive.
    std::vector<Command> Commands()
    {
        const std::lock_guard lock(m_mutex);
        return m_commands;
    }

private:
    CQtWindow& m_window;
    std::mutex m_mutex;
    std::vector<Command> m_commands;
};

// Gives the text a control displays, whatever its kind. Push buttons and check boxes share the
// QAbstractButton case. Other widgets, such as the progress bar, give an empty string, which is
// what their row in the template table expects.
QString ShownText(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(w))
        return group->title();
    return {};
}

// Sends the events straight to the target and returns after they are handled, so the effects can
// be checked at once. The release is needed as well: a Qt button pressed with Space clicks on
// release.
void PressKey(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

// Runs the window modally; steps runs on the interface thread once the modal
// loop has started. A watchdog ends a run that the test failed to end.
void RunModal(CQtWindow& window, const std::function<void()>& steps)
{
    // The zero timer only fires once an event loop runs, so the steps wait until DoModal has
    // started its own.
    QTimer::singleShot(0, &window, steps);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Capturing by reference works because DoModal blocks until the run ends, so the locals are
    // still there. The watchdog is itself a local and stops when this function returns.
    QObject::connect(&watchdog, &QTimer::timeout, &window, [&] {
        ADD_FAILURE() << "the modal run did not end";
        // A test may have left the close command grayed, and close() would then be refused and the
        // run would go on.
        window.EnableCloseCommand(true);
        window.close();
    });
    // 60000 ms is one minute, far longer than the 10 ms polling in these tests needs.
    watchdog.start(60000);
    window.DoModal(nullptr);
}

class Window : public ::testing::Test {
protected:
    // Members are constructed in the order of declaration, and Qt aborts when a widget is made
    // before the QApplication. This member must therefore stay above m_window.
    struct App {
        App() { TestApplication(); }
    } m_app; // before the window
    CQtWindow m_window;
};

TEST_F(Window, HasEveryControlOfTheTemplate)
{
    // The kind is a Qt class name as inherits() takes it, so a subclass passes too. The text must
    // match exactly.
    struct Row {
        int id;
        const char* kind;
        const char* text;
    };
    const Row rows[] = {
        {IDC_OPEN, "QPushButton", "Open"},
        {IDC_FILE_NAME, "QLineEdit", ""},
        {IDC_START_DOWNLOAD, "QPushButton", "Start Download"},
        {IDC_PROGRESS, "QProgressBar", ""},
        {IDC_DEV_UI_VER, "QLabel", ""},
        {IDC_DEV_GPS_VER, "QLabel", ""},
        {IDC_PKG_UI_VER, "QLabel", ""},
        {IDC_CLOSE, "QPushButton", "Close"},
        {IDC_DEV_RD_VER, "QLabel", ""},
        {IDC_GROUP_CURRENT_VERSION, "QGroupBox", "Current Version"},
        {IDC_DEV_MODEL, "QLabel", ""},
        {IDC_PKG_MODEL, "QLabel", ""},
        {IDC_PKG_GPS_VER, "QLabel", ""},
        {IDC_PKG_RD_VER, "QLabel", ""},
        {IDC_GROUP_DOWNLOAD, "QGroupBox", ""},
        {IDC_GROUP_CONNECTION, "QGroupBox", "Connection Status"},
        {IDC_LABEL_DEV_MODEL, "QLabel", "Model:"},
        {IDC_STATUS, "QLabel", ""},
        {IDC_LABEL_DEV_VERSION, "QLabel", "Version(ui.rd.gps,db):"},
        {IDC_LABEL_PKG_MODEL, "QLabel", "Model:"},
        {IDC_LABEL_PKG_VERSION, "QLabel", "Version(ui.rd.gps,db):"},
        {IDC_GROUP_DOWNLOAD_FILE, "QGroupBox", "Download File"},
        {IDC_READ_VERSION, "QPushButton", "Read Version"},
        {IDC_AUTO_CONNECT, "QCheckBox", "auto connect"},
        {IDC_PHASE_TEXT, "QLabel", ""},
        {IDC_RECOVERY_MODE, "QCheckBox", "Recovery Mode"},
        {IDC_DEV_DB_DATE, "QLabel", ""},
        {IDC_PKG_DB_DATE, "QLabel", ""},
    };
    EXPECT_EQ(m_window.windowTitle(), "Marvex KZT3_5 Flashwright V1.01");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        QWidget* control = m_window.Control(row.id);
        // Stops the test here if the control is missing, since the checks below dereference it.
        ASSERT_NE(control, nullptr);
        // Each control carries its id in decimal as its object name. TabOrderFollowsTheTemplate
        // turns that name back into the id.
        EXPECT_EQ(m_window.findChild<QWidget*>(QString::number(row.id)), control);
        EXPECT_TRUE(control->inherits(row.kind)) << control->metaObject()->className();
        EXPECT_EQ(ShownText(control), row.text);
        EXPECT_TRUE(control->isEnabled());
        // geometry() is relative to the parent widget, so the comparison holds for controls placed
        // directly on the window.
        EXPECT_TRUE(m_window.rect().contains(control->geometry())) << "outside the window";
        // Template texts are readable: they fit the control's width.
        EXPECT_LE(control->fontMetrics().horizontalAdvance(row.text), control->width());
    }
    EXPECT_TRUE(static_cast<QLineEdit*>(m_window.Control(IDC_FILE_NAME))->isReadOnly());
    // In a QDialog, Enter clicks the default button, and an autoDefault button becomes the default
    // when focused. Both must be off for Enter to do nothing.
    for (QPushButton* button : m_window.findChildren<QPushButton*>())
        EXPECT_FALSE(button->isDefault() || button->autoDefault()) << "a default button";
}

// A font of weight 300 is drawn no lighter than that, also in a family with
// no face of that weight (DejaVu Sans has 200 and 400): the next heavier face.
TEST_F(Window, FontsAreNoLighterThanTheirWeight)
{
    const std::pair<int, int> rows[] = {
        {IDC_LABEL_DEV_MODEL, 300}, {IDC_DEV_UI_VER, 300},   {IDC_OPEN, 300},
        {IDC_FILE_NAME, 300},       {IDC_AUTO_CONNECT, 300}, {IDC_STATUS, QFont::Bold},
    };
    for (const auto& [id, minimumWeight] : rows) {
        SCOPED_TRACE(id);
        // The face drawn, as the font database knows it: QFontInfo's own
        // weight repeats the one asked for.
        const QFontInfo resolved(m_window.Control(id)->font());
        EXPECT_GE(QFontDatabase::weight(resolved.family(), resolved.styleName()), minimumWeight)
            << resolved.family().toStdString() << " " << resolved.styleName().toStdString();
    }
}

TEST_F(Window, GroupBoxesSurroundTheirControls)
{
    const std::vector<std::pair<int, std::vector<int>>> groups = {
        {IDC_GROUP_CONNECTION, {IDC_AUTO_CONNECT, IDC_STATUS}},
        {IDC_GROUP_CURRENT_VERSION,
         {IDC_READ_VERSION, IDC_LABEL_DEV_MODEL, IDC_DEV_MODEL, IDC_LABEL_DEV_VERSION, IDC_DEV_UI_VER, IDC_DEV_RD_VER,
          IDC_DEV_GPS_VER, IDC_DEV_DB_DATE}},
        {IDC_GROUP_DOWNLOAD_FILE,
         {IDC_OPEN, IDC_FILE_NAME, IDC_LABEL_PKG_MODEL, IDC_PKG_MODEL, IDC_LABEL_PKG_VERSION, IDC_PKG_UI_VER,
          IDC_PKG_RD_VER, IDC_PKG_GPS_VER, IDC_PKG_DB_DATE}},
        {IDC_GROUP_DOWNLOAD, {IDC_START_DOWNLOAD, IDC_RECOVERY_MODE, IDC_PROGRESS, IDC_PHASE_TEXT}},
    };
    for (const auto& [group, members] : groups) {
        // The group boxes and their members are compared in the same coordinates, which requires
        // them to share a parent. The frame must contain the whole control, not just touch it.
        const QRect frame = m_window.Control(group)->geometry();
        for (int id : members) {
            SCOPED_TRACE(testing::Message() << "group " << group << ", control " << id);
            EXPECT_TRUE(frame.contains(m_window.Control(id)->geometry()));
        }
    }
    // The Open button and the file-name box share a row; Close sits below every group.
    EXPECT_EQ(m_window.Control(IDC_OPEN)->y(), m_window.Control(IDC_FILE_NAME)->y());
    EXPECT_GT(m_window.Control(IDC_CLOSE)->y(), m_window.Control(IDC_GROUP_DOWNLOAD)->geometry().bottom());
}

TEST_F(Window, IsAFixedDialogWithMinimiseButNoMaximise)
{
    // Equal minimum and maximum sizes are what prevent the user from resizing the window.
    EXPECT_EQ(m_window.minimumSize(), m_window.maximumSize());
    const Qt::WindowFlags flags = m_window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(m_window.windowIcon().isNull());
}

TEST_F(Window, TabOrderFollowsTheTemplate)
{
    const std::vector<int> expected = {IDC_OPEN,         IDC_FILE_NAME,    IDC_START_DOWNLOAD, IDC_CLOSE,
                                       IDC_READ_VERSION, IDC_AUTO_CONNECT, IDC_RECOVERY_MODE};
    std::vector<int> order;
    QWidget* w = m_window.Control(IDC_OPEN);
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            order.push_back(w->objectName().toInt());
        w = w->nextInFocusChain();
    } while (w != m_window.Control(IDC_OPEN) && order.size() <= expected.size());
    EXPECT_EQ(order, expected);
}

TEST_F(Window, FileNameBoxReportsItsChangeBeforeSetTextReturns)
{
    RecordingTarget target(m_window);
    m_window.SetDlgItemText(IDC_STATUS, "Connected!");
    EXPECT_TRUE(target.Commands().empty()) << "only the file-name box reports changes";

    m_window.SetDlgItemText(IDC_FILE_NAME, "package.bin");
    auto commands = target.Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].id, IDC_FILE_NAME);
    EXPECT_EQ(commands[0].notifyCode, EN_CHANGE);
    EXPECT_EQ(commands[0].fileNameBox, "package.bin") << "the handler ran before the text was set";

    // The same text is set again on purpose. QLineEdit's textChanged signal stays silent when the
    // text does not change, so a window relying on it alone would leave the count at 1.
    m_window.SetDlgItemText(IDC_FILE_NAME, "package.bin");
    EXPECT_EQ(target.Commands().size(), 2u) << "every set raises the change, as the edit box does";
}

TEST_F(Window, WorkerThreadsChangeTheWindowWhileItRunsModally)
{
    RecordingTarget target(m_window);
    std::thread worker;
    std::atomic<bool> textSetBeforeReturn{false}, commandRanBeforeReturn{false}, notifiedBeforeReturn{false};
    std::atomic<bool> workerOnUiThread{true};

    RunModal(m_window, [&] {
        worker = std::thread([&] {
            workerOnUiThread = m_window.IsUiThread();
            m_window.SetDlgItemText(IDC_STATUS, "Connected!");
            textSetBeforeReturn = m_window.GetDlgItemText(IDC_STATUS) == "Connected!";
            m_window.SetDlgItemText(IDC_FILE_NAME, "from worker.bin");
            notifiedBeforeReturn = target.Commands().size() == 1;
            m_window.SendCommand(IDC_READ_VERSION);
            commandRanBeforeReturn = target.Commands().size() == 2;
            m_window.EnableWindow(IDC_OPEN, false);
            m_window.SetProgressRange(500);
            m_window.SetProgressPos(250);
            QMetaObject::invokeMethod(
                &m_window, [this] { m_window.close(); }, Qt::QueuedConnection);
        });
    });
    worker.join();

    EXPECT_FALSE(workerOnUiThread);
    EXPECT_TRUE(textSetBeforeReturn);
    EXPECT_TRUE(notifiedBeforeReturn);
    EXPECT_TRUE(commandRanBeforeReturn);
    const auto commands = target.Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].id, IDC_FILE_NAME);
    EXPECT_EQ(commands[1].id, IDC_READ_VERSION);
    EXPECT_EQ(commands[1].notifyCode, BN_CLICKED);
    for (const auto& command : commands)
        EXPECT_TRUE(command.onUiThread) << "handler " << command.id << " ran on the worker";
    EXPECT_EQ(static_cast<QLabel*>(m_window.Control(IDC_STATUS))->text(), "Connected!");
    EXPECT_FALSE(m_window.Control(IDC_OPEN)->isEnabled());
    auto* bar = static_cast<QProgressBar*>(m_window.Control(IDC_PROGRESS));
    EXPECT_EQ(bar->maximum(), 500);
    EXPECT_EQ(bar->value(), 250);
}

TEST_F(Window, MessageBoxFromAWorkerWaitsForOk)
{
    std::thread worker;
    std::atomic<bool> returned{false};
    bool boxShownWhileWorkerWaited = false;
    QString boxText;
    RunModal(m_window, [&] {
        worker = std::thread([&] {
            m_window.MessageBox("Download completed!", false);
            returned = true;
            QMetaObject::invokeMethod(
                &m_window, [this] { m_window.close(); }, Qt::QueuedConnection);
        });
        // Answer the box once it shows.
        auto* poll = new QTimer(&m_window);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll->stop();
            boxShownWhileWorkerWaited = !returned;
            boxText = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        poll->start(10);
    });
    worker.join();
    EXPECT_TRUE(boxShownWhileWorkerWaited);
    EXPECT_EQ(boxText, "Download completed!");
    EXPECT_TRUE(returned);
}

TEST_F(Window, EnterAndEscapeAreSwallowed)
{
    RecordingTarget target(m_window);
    m_window.show();
    for (int id : {IDC_OPEN, IDC_READ_VERSION, IDC_AUTO_CONNECT, IDC_FILE_NAME}) {
        QWidget* control = m_window.Control(id);
        control->setFocus();
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(testing::Message() << "control " << id << ", key " << key);
            // A key event that a control does not accept passes on to its parent, so this also
            // tests the window's own handling, where a plain QDialog would close on Escape.
            PressKey(control, key);
            EXPECT_TRUE(m_window.isVisible()) << "the key closed the window";
            EXPECT_TRUE(target.Commands().empty()) << "the key pressed a button";
        }
    }
    // The keys do arrive: Space presses the focused button.
    m_window.Control(IDC_OPEN)->setFocus();
    PressKey(m_window.Control(IDC_OPEN), Qt::Key_Space);
    ASSERT_EQ(target.Commands().size(), 1u);
    EXPECT_EQ(target.Commands()[0].id, IDC_OPEN);
}

// Qt moves the focus off a control that is disabled; the control gets it back
// when it is enabled again, but not after the user has put it elsewhere.
TEST_F(Window, DisabledControlGetsTheFocusBackUnlessTheUserMovedIt)
{
    m_window.show();
    QWidget* open = m_window.Control(IDC_OPEN);
    open->setFocus();
    m_window.EnableWindow(IDC_OPEN, false);
    EXPECT_NE(m_window.focusWidget(), open);
    m_window.EnableWindow(IDC_OPEN, true);
    EXPECT_EQ(m_window.focusWidget(), open);

    m_window.EnableWindow(IDC_OPEN, false);
    PressKey(m_window.focusWidget(), Qt::Key_Tab);
    QWidget* chosen = m_window.focusWidget();
    ASSERT_NE(chosen, open);
    m_window.EnableWindow(IDC_OPEN, true);
    EXPECT_EQ(m_window.focusWidget(), chosen) << "the focus was taken from where the user put it";
}

TEST_F(Window, CloseCommandIsRefusedWhileGrayed)
{
    bool refusedWhileGrayed = false, hintGone = false, hintBack = false;
    RunModal(m_window, [&] {
        m_window.EnableCloseCommand(false);
        // Looks at the flags of the native window, which exists only once the widget has been
        // created on the platform. This is why the check runs inside the modal loop.
        hintGone = !m_window.windowHandle()->flags().testFlag(Qt::WindowCloseButtonHint);
        // close() returns false when the window rejects the close event. The visibility check
        // confirms that the window really stayed.
        refusedWhileGrayed = !m_window.close() && m_window.isVisible();
        m_window.EnableCloseCommand(true);
        hintBack = m_window.windowHandle()->flags().testFlag(Qt::WindowCloseButtonHint);
        m_window.close(); // ends the modal run
    });
    EXPECT_TRUE(refusedWhileGrayed);
    EXPECT_TRUE(hintGone);
    EXPECT_TRUE(hintBack);
    EXPECT_FALSE(m_window.isVisible());
}

TEST_F(Window, CheckBoxesReportClicksButNotSetCheck)
{
    RecordingTarget target(m_window);
    // Setting the state from code must not look like a click, or the dialog logic would react to
    // its own update.
    m_window.SetCheck(IDC_AUTO_CONNECT, true);
    EXPECT_TRUE(m_window.GetCheck(IDC_AUTO_CONNECT));
    EXPECT_TRUE(target.Commands().empty()) << "SetCheck raised a click";

    static_cast<QCheckBox*>(m_window.Control(IDC_RECOVERY_MODE))->click();
    EXPECT_TRUE(m_window.GetCheck(IDC_RECOVERY_MODE));
    ASSERT_EQ(target.Commands().size(), 1u);
    EXPECT_EQ(target.Commands()[0].id, IDC_RECOVERY_MODE);
    EXPECT_EQ(target.Commands()[0].notifyCode, BN_CLICKED);
}

TEST_F(Window, FileOpenDialogOffersBinaryFiles)
{
    const std::string chosen = (std::filesystem::temp_directory_path() / "fw-window-choice.bin").string();
    std::ofstream(chosen) << "x";
    QStringList filters;
    QString suffix, initialName;
    bool existingFilesOnly = false;
    QTimer poll;
    AnswerWhenShown<QFileDialog>(poll, [&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        existingFilesOnly = dialog->fileMode() == QFileDialog::ExistingFile;
        if (auto* nameBox = dialog->findChild<QLineEdit*>("fileNameEdit"))
            initialName = nameBox->text();
        dialog->selectFile(QString::fromStdString(chosen));
        static_cast<QDialog*>(dialog)->accept(); // as the Open button does
    });
    std::string path;
    EXPECT_TRUE(m_window.ChooseFileToOpen(&path));
    EXPECT_EQ(path, chosen);
    EXPECT_EQ(filters, QStringList{"binary file(*.bin)"});
    EXPECT_EQ(suffix, "bin");
    EXPECT_EQ(initialName, "*.bin");
    EXPECT_TRUE(existingFilesOnly);
    std::filesystem::remove(chosen);
}

// The line under the bar holds one line: a sentence too long for it keeps its
// words and loses the middle of its long port name instead of its end; the
// whole sentence is its tool tip.
TEST_F(Window, OneLineTextsShowTheWholeSentence)
{
    const std::string suffix = " is in use by another program";
    auto* phase = static_cast<QLabel*>(m_window.Control(IDC_PHASE_TEXT));
    for (const std::string port : {"/dev/ttyUSB9", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"}) {
        SCOPED_TRACE(port);
        m_window.SetDlgItemText(IDC_PHASE_TEXT, port + suffix);
        const QString shown = phase->text();
        EXPECT_LE(phase->fontMetrics().horizontalAdvance(shown), phase->width()) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QString::fromStdString(suffix))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith("/")) << shown.toStdString();
        EXPECT_EQ(phase->toolTip().toStdString(), port + suffix);
        EXPECT_FALSE(phase->wordWrap());
        EXPECT_EQ(m_window.GetDlgItemText(IDC_PHASE_TEXT), port + suffix) << "the text reads back whole";
    }
    m_window.SetDlgItemText(IDC_PHASE_TEXT, "GPS");
    EXPECT_EQ(phase->text(), "GPS");
    EXPECT_EQ(phase->toolTip(), "") << "a text that fits needs no tool tip";
}

TEST_F(Window, TextsKeepTheirBytes)
{
    // In UTF-8 the byte E4 opens a three-byte sequence, but an 'n' follows, so plain decoding
    // would put a replacement character in its place and the file could no longer be found by that
    // name.
    const std::string latin1Name = "\xE4nderung.bin"; // a file name that is not UTF-8
    m_window.SetDlgItemText(IDC_FILE_NAME, latin1Name);
    EXPECT_EQ(m_window.GetDlgItemText(IDC_FILE_NAME), latin1Name);
    m_window.SetDlgItemText(IDC_PHASE_TEXT, "GPS");
    EXPECT_EQ(m_window.GetDlgItemText(IDC_PHASE_TEXT), "GPS");
}

} // namespace
