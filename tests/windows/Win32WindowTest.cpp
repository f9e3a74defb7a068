// The Win32 window: its template's controls, and the window services the
// dialog logic relies on, from the interface thread and from worker threads
// while the window runs modally. Runs on Windows or under Wine with a display.
#include <gtest/gtest.h>

#include "ui/win32/Win32Window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/services/ControlFonts.h"
#include "ui/win32/Utf16.h"

namespace {

// Records the command messages the window dispatches, with the text of the
// file-name box and the thread at the moment each arrived.
class RecordingTarget : public ICommandTarget {
public:
    struct Command {
        int id;
        int notifyCode;
        std::string fileNameBox;
        bool onUiThread;
    };

    // The window keeps a pointer to this object, so the destructor has to take it back. The window
    // must outlive the target, which holds when the window is a fixture member and the target a
    // local of the test.
    explicit RecordingTarget(CWin32Window& window) : m_window(window) { window.SetCommandTarget(this); }
    ~RecordingTarget() override { m_window.SetCommandTarget(nullptr); }

    void OnCommand(int id, int notifyCode) override
    {
        // Commands arrive on the interface thread while a test's driver thread may be reading the
        // list.
        const std::lock_guard lock(m_mutex);
        // Reading the box at this moment shows whether its text was already set when the handler
        // ran.
        m_commands.push_back({id, notifyCode, m_window.GetDlgItemText(IDC_FILE_NAME), m_window.IsUiThread()});
    }
    std::vector<Command> Commands()
    {
        const std::lock_guard lock(m_mutex);
        // Returns a copy, so the caller can look through it without the lock while further
        // commands arrive.
        return m_commands;
    }

private:
    CWin32Window& m_window;
    std::mutex m_mutex;
    std::vector<Command> m_commands;
};

std::wstring ClassOf(HWND hwnd)
{
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

std::wstring TextOf(HWND hwnd)
{
    // For a window of the same process this sends WM_GETTEXT, so a call from a worker waits until
    // the interface thread answers. Texts beyond 255 characters are cut.
    wchar_t text[256] = {};
    GetWindowTextW(hwnd, text, 256);
    return text;
}

// The first visible window of this kind that the thread shows besides `not`.
HWND FindThreadWindow(DWORD thread, const wchar_t* className, HWND not_)
{
    // The callback is a plain function pointer and its lambda can capture nothing, so the search
    // travels through the LPARAM. It may live on the stack because the enumeration ends before the
    // call returns.
    struct Search {
        const wchar_t* className;
        HWND not_;
        HWND found = nullptr;
    } search{className, not_};
    EnumThreadWindows(
        thread,
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            // TRUE goes on to the next window and FALSE ends the enumeration. Hidden windows are
            // passed over, so a box counts only once it is on the screen.
            if (hwnd == s->not_ || !IsWindowVisible(hwnd) || ClassOf(hwnd) != s->className)
                return TRUE;
            s->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Waits (up to a minute) for a dialog box of the interface thread to show.
HWND WaitForDialogBox(DWORD uiThread, HWND mainWindow)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        // "#32770" is the system's class for dialog boxes. The main window is left out so that it
        // cannot be taken for the box if it has that class too.
        if (HWND box = FindThreadWindow(uiThread, L"#32770", mainWindow))
            return box;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

// The window's client area as the screen shows it.
class ScreenCapture {
public:
    explicit ScreenCapture(HWND window) : m_window(window)
    {
        RECT client;
        GetClientRect(window, &client);
        // A client rectangle starts at 0, 0, so its right and bottom edges are its width and
        // height.
        m_width = client.right;
        m_height = client.bottom;
        m_pixels.resize(static_cast<std::size_t>(m_width) * m_height);
        BITMAPINFO info{};
        // The negative height asks for rows from top to bottom, so that pixel x, y lies at y *
        // width + x. At 32 bits a pixel the rows need no padding.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), m_width, -m_height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        const HDC screen = GetDC(window);
        const HDC memory = CreateCompatibleDC(screen);
        const HBITMAP bitmap = CreateCompatibleBitmap(screen, m_width, m_height);
        const HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, m_width, m_height, screen, 0, 0, SRCCOPY);
        // GetDIBits requires that the bitmap is not selected into a device context, so the old one
        // goes back first; DeleteObject below needs that too.
        SelectObject(memory, old);
        GetDIBits(memory, bitmap, 0, m_height, m_pixels.data(), &info, DIB_RGB_COLORS);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(window, screen);
    }

    // The most dark pixels in one row of a control's rectangle.
    int WidestDarkRow(HWND control) const
    {
        RECT area;
        GetWindowRect(control, &area);
        // Turns the rectangle's two corners from screen to client coordinates, which are the
        // coordinates of the captured pixels.
        MapWindowPoints(HWND_DESKTOP, m_window, reinterpret_cast<POINT*>(&area), 2);
        int widest = 0;
        // The rectangle is clamped to the captured area, so a control that reaches past the client
        // edge never indexes outside the pixels.
        for (int y = std::max<int>(area.top, 0); y < std::min<int>(area.bottom, m_height); ++y) {
            int dark = 0;
            for (int x = std::max<int>(area.left, 0); x < std::min<int>(area.right, m_width); ++x)
                dark += IsDark(m_pixels[static_cast<std::size_t>(y) * m_width + x]);
            widest = std::max(widest, dark);
        }
        return widest;
    }

private:
    // In these pixels red and blue lie the other way round than the macros assume, which does not
    // matter for a sum. An average of 95 is dark, 96 is not.
    static bool IsDark(uint32_t pixel) { return (GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel)) / 3 < 96; }

    HWND m_window;
    int m_width = 0, m_height = 0;
    std::vector<uint32_t> m_pixels;
};

// The width in pixels of a text in a control's font.
int TextWidth(HWND control, const wchar_t* text)
{
    const HDC dc = GetDC(control);
    // Measures with the font the control really uses. The previous font is selected back before
    // the context is released.
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(std::wcslen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

class Win32Window : public ::testing::Test {
protected:
    // Runs the window modally while `drive` runs on a thread of its own; what
    // it hands to the window (RunOnUiThread) runs inside the modal loop, after
    // every message posted before. The window's close command ends the run.
    void RunModalDriven(const std::function<void()>& drive)
    {
        // The window belongs to the test's own thread, which has to run the modal loop itself;
        // that is why `drive` gets the other thread.
        std::thread driver([&] {
            drive();
            // Posted, not sent, so it queues behind the messages that `drive` posted to the
            // window.
            PostMessageW(m_window.Handle(), WM_CLOSE, 0, 0);
        });
        m_window.DoModal(nullptr);
        // After the join a test can read the locals that `drive` wrote without a lock.
        driver.join();
    }

    CWin32Window m_window;
    // Taken while the fixture is built, on the same thread that creates m_window.
    const DWORD m_uiThread = GetCurrentThreadId();
};

TEST_F(Win32Window, TemplateHoldsEveryControlTheLogicAddresses)
{
    struct Row {
        int id;
        const wchar_t* className;
    };
    const Row rows[] = {
        {IDC_OPEN, L"Button"},           {IDC_FILE_NAME, L"Edit"},
        {IDC_START_DOWNLOAD, L"Button"}, {IDC_PROGRESS, L"msctls_progress32"},
        {IDC_DEV_UI_VER, L"Static"},     {IDC_DEV_GPS_VER, L"Static"},
        {IDC_PKG_UI_VER, L"Static"},     {IDC_CLOSE, L"Button"},
        {IDC_DEV_RD_VER, L"Static"},     {IDC_DEV_MODEL, L"Static"},
        {IDC_PKG_MODEL, L"Static"},      {IDC_PKG_GPS_VER, L"Static"},
        {IDC_PKG_RD_VER, L"Static"},     {IDC_STATUS, L"Static"},
        {IDC_READ_VERSION, L"Button"},   {IDC_AUTO_CONNECT, L"Button"},
        {IDC_PHASE_TEXT, L"Static"},     {IDC_RECOVERY_MODE, L"Button"},
        {IDC_DEV_DB_DATE, L"Static"},    {IDC_PKG_DB_DATE, L"Static"},
    };
    EXPECT_FALSE(IsWindowVisible(m_window.Handle())) << "shown before its start-up";
    EXPECT_EQ(TextOf(m_window.Handle()), L"Marvex KZT3_5 Flashwright V1.01");
    const LONG_PTR style = GetWindowLongPtrW(m_window.Handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const HWND control = m_window.Control(row.id);
        ASSERT_NE(control, nullptr);
        // The final TRUE ignores case, as window class names do not depend on it; -1 says that the
        // strings end in a null.
        EXPECT_EQ(CompareStringOrdinal(ClassOf(control).c_str(), -1, row.className, -1, TRUE), CSTR_EQUAL);
        EXPECT_TRUE(IsWindowEnabled(control));
    }
    EXPECT_TRUE(GetWindowLongPtrW(m_window.Control(IDC_FILE_NAME), GWL_STYLE) & ES_READONLY);
    // The button type is a number in the low bits of the style, not a set of flags, and
    // BS_PUSHBUTTON is 0. It can only be told by comparing the masked value; a default push button
    // would fail.
    for (int id : {IDC_OPEN, IDC_START_DOWNLOAD, IDC_CLOSE, IDC_READ_VERSION})
        EXPECT_EQ(GetWindowLongPtrW(m_window.Control(id), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON) << id;
    for (int id : {IDC_AUTO_CONNECT, IDC_RECOVERY_MODE})
        EXPECT_EQ(GetWindowLongPtrW(m_window.Control(id), GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX) << id;
    EXPECT_NE(SendMessageW(m_window.Handle(), WM_GETICON, ICON_SMALL, 0), 0) << "no icon";
}

// The manifest asks for Common Controls 6, whose buttons draw in the system's
// visual styles: the window's buttons run the button procedure of its
// assembly, not the system's older one.
TEST_F(Win32Window, ButtonsComeFromCommonControls6)
{
    HMODULE module = nullptr;
    // The address of the window procedure tells which loaded library draws the button. The lookup
    // leaves the library's reference count alone, so there is nothing to free.
    const auto procedure = reinterpret_cast<LPCWSTR>(GetWindowLongPtrW(m_window.Control(IDC_OPEN), GWLP_WNDPROC));
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, procedure, &module));
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    CharLowerW(path);
    // Both generations of the library have the same file name, so the folder has to tell them
    // apart: the side-by-side folder's name holds the assembly name and a version beginning with
    // 6.
    EXPECT_NE(std::wstring(path).find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos)
        << Utf16ToUtf8(path);
}

// The window is aware of the system's display scale, and its dialog units
// follow it: so do the fonts given in pixels at 96 dots per inch.
TEST_F(Win32Window, FontsFollowTheDisplayScale)
{
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    for (int id : {IDC_GROUP_CONNECTION, IDC_OPEN, IDC_STATUS, IDC_DEV_UI_VER}) {
        SCOPED_TRACE(id);
        const LogicalFontSize size = SizeOf(FontRoleOf(id));
        LOGFONTW font{};
        ASSERT_TRUE(GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(m_window.Control(id), WM_GETFONT, 0, 0)),
                               sizeof font, &font));
        // MulDiv rounds to the nearest whole number: 15 pixels at 120 dpi are 18.75 and become 19.
        // A width of 0, which leaves the choice to the system, stays 0 at every scale. The weight
        // is not scaled.
        EXPECT_EQ(font.lfHeight, MulDiv(size.height, dpi, 96)) << dpi << " dpi";
        EXPECT_EQ(font.lfWidth, MulDiv(size.width, dpi, 96)) << dpi << " dpi";
        EXPECT_EQ(font.lfWeight, size.weight);
    }
}

TEST_F(Win32Window, TabOrderFollowsTheTemplate)
{
    const std::vector<int> expected = {IDC_OPEN,         IDC_FILE_NAME,    IDC_START_DOWNLOAD, IDC_CLOSE,
                                       IDC_READ_VERSION, IDC_AUTO_CONNECT, IDC_RECOVERY_MODE};
    std::vector<int> order;
    HWND control = m_window.Control(IDC_OPEN);
    // The walk wraps round, so it ends on coming back to the first control. The size limit stops
    // it after one entry too many if it never comes back, and the comparison then fails instead of
    // the test hanging.
    do {
        order.push_back(GetDlgCtrlID(control));
        control = GetNextDlgTabItem(m_window.Handle(), control, FALSE);
    } while (control != m_window.Control(IDC_OPEN) && order.size() <= expected.size());
    EXPECT_EQ(order, expected);
}

TEST_F(Win32Window, FileNameBoxReportsItsChangeOnceBeforeSetTextReturns)
{
    RecordingTarget target(m_window);
    m_window.SetDlgItemText(IDC_STATUS, "Connected!");
    EXPECT_TRUE(target.Commands().empty()) << "only the file-name box reports changes";

    m_window.SetDlgItemText(IDC_FILE_NAME, "package.bin");
    auto commands = target.Commands();
    // An edit box sends EN_CHANGE by itself when its text is set. Exactly one command must reach
    // the target, whichever way it is raised.
    ASSERT_EQ(commands.size(), 1u) << "the edit box's own change notification went through as well";
    EXPECT_EQ(commands[0].id, IDC_FILE_NAME);
    EXPECT_EQ(commands[0].notifyCode, EN_CHANGE);
    EXPECT_EQ(commands[0].fileNameBox, "package.bin") << "the handler ran before the text was set";

    m_window.SetDlgItemText(IDC_FILE_NAME, "package.bin");
    // The same text is set a second time on purpose: a window that skipped unchanged texts would
    // leave the count at 1.
    EXPECT_EQ(target.Commands().size(), 2u) << "every set raises the change, as the edit box does";
}

TEST_F(Win32Window, WorkerThreadsChangeTheWindowWhileItRunsModally)
{
    RecordingTarget target(m_window);
    bool textSetBeforeReturn = false, notifiedBeforeReturn = false, commandRanBeforeReturn = false;
    // Starts as true, the value the test rejects, so that it fails if the driver never gets to
    // run.
    bool workerOnUiThread = true;
    RunModalDriven([&] {
        workerOnUiThread = m_window.IsUiThread();
        m_window.SetDlgItemText(IDC_STATUS, "Connected!");
        textSetBeforeReturn = TextOf(m_window.Control(IDC_STATUS)) == L"Connected!";
        m_window.SetDlgItemText(IDC_FILE_NAME, "from worker.bin");
        // The counts are taken on the worker right after each call returns: 1 after the file name,
        // 2 after the command. A call that only queued its work could come back with a lower
        // count.
        notifiedBeforeReturn = target.Commands().size() == 1;
        m_window.SendCommand(IDC_READ_VERSION);
        commandRanBeforeReturn = target.Commands().size() == 2;
        m_window.EnableWindow(IDC_OPEN, false);
        m_window.SetProgressRange(50000);
        m_window.SetProgressPositions({10000, 25000});
    });

    EXPECT_FALSE(workerOnUiThread);
    EXPECT_TRUE(textSetBeforeReturn);
    EXPECT_TRUE(notifiedBeforeReturn);
    EXPECT_TRUE(commandRanBeforeReturn);
    const auto commands = target.Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].id, IDC_FILE_NAME);
    EXPECT_EQ(commands[1].id, IDC_READ_VERSION);
    EXPECT_EQ(commands[1].notifyCode, BN_CLICKED);
    // The calls came from the driver thread, yet their handlers have to run on the interface
    // thread.
    for (const auto& command : commands)
        EXPECT_TRUE(command.onUiThread) << "handler " << command.id << " ran on the worker";
    EXPECT_FALSE(IsWindowEnabled(m_window.Control(IDC_OPEN)));
    const HWND bar = m_window.Control(IDC_PROGRESS);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 50000) << "the upper bound, past 32767";
    // Of the two positions handed over, the last is the one the bar must end on.
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 25000);
}

struct BoxCase {
    const char* name;
    const char* text;
    bool errorIcon;
    int systemIcon; // IDI_..., or 0 for no icon
};

void PrintTo(const BoxCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MessageBoxFromAWorker : public Win32Window, public testing::WithParamInterface<BoxCase> {};

// The box is the window's own (its caption, owned by the window), shows the
// text with the error icon when asked for and no icon otherwise, and the worker waits until OK is pressed.
TEST_P(MessageBoxFromAWorker, WaitsForOk)
{
    const BoxCase& c = GetParam();
    // Atomic because the driver sets it while the answering thread may be reading it. The other
    // locals are written by the answering thread, which is joined before the driver ends.
    std::atomic<bool> returned{false};
    bool shownWhileWorkerWaited = false;
    HWND owner = nullptr;
    std::wstring caption, texts;
    HICON icon = nullptr;
    RunModalDriven([&] {
        // Pressing OK needs a third thread: the driver is held inside MessageBox and the interface
        // thread is running the box.
        std::thread answer([&] {
            const HWND box = WaitForDialogBox(m_uiThread, m_window.Handle());
            // If no box shows within the minute, the flag stays false and the test fails on it.
            if (!box)
                return;
            // Read while the box is still open, so it is true only if MessageBox has not returned
            // yet.
            shownWhileWorkerWaited = !returned;
            owner = GetWindow(box, GW_OWNER);
            caption = TextOf(box);
            for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                if (ClassOf(child) != L"Static")
                    continue;
                // The icon and the message are both Static children. Their texts are joined and
                // searched for the message, so the order of the children does not matter.
                texts += TextOf(child);
                // A Static without an icon answers null and leaves an icon found earlier in place.
                if (const auto shown = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)))
                    icon = shown;
            }
            // The same command that pressing the OK button sends to the box.
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        });
        m_window.MessageBox(c.text, c.errorIcon);
        returned = true;
        answer.join();
    });
    EXPECT_TRUE(shownWhileWorkerWaited);
    EXPECT_TRUE(returned);
    EXPECT_EQ(owner, m_window.Handle());
    EXPECT_EQ(caption, L"Marvex KZT3_5 Flashwright V1.01");
    EXPECT_NE(texts.find(Utf8ToUtf16(c.text)), std::wstring::npos) << Utf16ToUtf8(texts);
    // System icons are shared, so loading one again gives the same handle and the handles can be
    // compared directly.
    EXPECT_EQ(icon, c.systemIcon ? LoadIconW(nullptr, MAKEINTRESOURCEW(c.systemIcon)) : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Boxes, MessageBoxFromAWorker,
                         testing::Values(BoxCase{"Completed", "Download completed!", false, 0},
                                         BoxCase{"Failed", "Download failed!", true, 32513 /* IDI_ERROR */}),
                         [](const auto& info) { return std::string(info.param.name); });

struct VersionRow {
    const char* name;
    // Control ids, not values: the three version texts and the date of one row.
    int ui, rd, gps, date;
};

void PrintTo(const VersionRow& row, std::ostream* os)
{
    *os << row.name;
}

class VersionRowOnScreen : public Win32Window, public testing::WithParamInterface<VersionRow> {};

// The date text's rectangle overlaps the lower part of the version texts':
// the placeholders' underscores there must show, and a text taken away must
// leave nothing behind.
TEST_P(VersionRowOnScreen, ShowsEveryPlaceholderAndClearsTheOldText)
{
    const VersionRow& row = GetParam();
    const auto setRow = [&](const char* version, const char* gps, const char* date) {
        for (int id : {row.ui, row.rd})
            m_window.SetDlgItemText(id, version);
        m_window.SetDlgItemText(row.gps, gps);
        m_window.SetDlgItemText(row.date, date); // last, as the logic writes them
    };
    const auto capture = [&] {
        std::unique_ptr<ScreenCapture> shot;
        // `shot` is a local captured by reference, so this relies on RunOnUiThread returning only
        // after the callable has run.
        m_window.RunOnUiThread([&] {
            // Without RDW_INVALIDATE this paints only what setting the texts had already marked
            // for repainting. Invalidating here would hide a control that forgets to have its old
            // text cleared.
            RedrawWindow(m_window.Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            shot = std::make_unique<ScreenCapture>(m_window.Handle());
        });
        return shot;
    };
    std::unique_ptr<ScreenCapture> withPlaceholders, cleared;
    RunModalDriven([&] {
        setRow("___.", "___", ",---");
        withPlaceholders = capture();
        // Empties the same controls in the same window, so anything dark in the second capture is
        // left over from the first.
        setRow("", "", "");
        cleared = capture();
    });
    const int underscores = TextWidth(m_window.Control(row.ui), L"___");
    // A width of 0 would bring the limit below down to 0, and every control would pass.
    ASSERT_GT(underscores, 0);
    for (int id : {row.ui, row.rd, row.gps}) {
        // Half the measured width is enough, which leaves room for gaps and soft edges: if the
        // underscores measure 18 pixels, one row needs at least 9 dark ones.
        EXPECT_GE(withPlaceholders->WidestDarkRow(m_window.Control(id)), underscores / 2)
            << "control " << id << ": the underscores are not seen";
    }
    // The date control is checked here as well, since its area overlaps the others and could hold
    // on to their remains.
    for (int id : {row.ui, row.rd, row.gps, row.date})
        EXPECT_EQ(cleared->WidestDarkRow(m_window.Control(id)), 0) << "control " << id << ": the old text stayed";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, VersionRowOnScreen,
    testing::Values(VersionRow{"Device", IDC_DEV_UI_VER, IDC_DEV_RD_VER, IDC_DEV_GPS_VER, IDC_DEV_DB_DATE},
                    VersionRow{"Package", IDC_PKG_UI_VER, IDC_PKG_RD_VER, IDC_PKG_GPS_VER, IDC_PKG_DB_DATE}),
    [](const auto& info) { return std::string(info.param.name); });

// The texts of the tool tips of the window's tool tip control.
std::vector<std::wstring> ToolTipTexts(HWND window)
{
    struct Search {
        HWND owner;
        HWND found = nullptr;
    } search{window};
    EnumThreadWindows(
        GetWindowThreadProcessId(window, nullptr),
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            // A tool tip control is a top-level window of its own and not a child, so it is found
            // by its owner and class among the thread's windows.
            if (GetWindow(hwnd, GW_OWNER) != s->owner || ClassOf(hwnd) != TOOLTIPS_CLASSW)
                return TRUE;
            s->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    std::vector<std::wstring> texts;
    // Without a tool tip control the count is 0 and the result is empty, the same as for a control
    // without tools.
    const auto count = search.found ? SendMessageW(search.found, TTM_GETTOOLCOUNT, 0, 0) : 0;
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[512] = {};
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // The control copies the tool's text into this buffer. It is new in each round, so no text
        // is carried over from the tool before.
        tool.lpszText = text;
        if (SendMessageW(search.found, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(&tool)))
            texts.push_back(text);
    }
    return texts;
}

// The line under the bar holds one line: a sentence too long for it keeps its
// words and loses the middle of its port name instead of its end, reads back
// whole and shows whole in its tool tip.
TEST_F(Win32Window, OneLineTextsShowTheWholeSentence)
{
    const std::wstring inUse = L" is in use by another program";
    const HWND phase = m_window.Control(IDC_PHASE_TEXT);
    RECT client;
    GetClientRect(phase, &client);
    for (const std::wstring port :
         {L"/dev/ttyUSB9", L"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"}) {
        SCOPED_TRACE(Utf16ToUtf8(port));
        m_window.SetDlgItemText(IDC_PHASE_TEXT, Utf16ToUtf8(port + inUse));
        const std::wstring shown = TextOf(phase);
        // The fit is measured in pixels with the control's own font, not in characters.
        EXPECT_LE(TextWidth(phase, shown.c_str()), client.right) << Utf16ToUtf8(shown);
        // The size check comes first because substr needs a start inside the text. It also demands
        // that something of the port name is left in front of the words.
        EXPECT_TRUE(shown.size() > inUse.size() && shown.substr(shown.size() - inUse.size()) == inUse)
            << Utf16ToUtf8(shown);
        EXPECT_EQ(shown.substr(0, 2), L"/d") << Utf16ToUtf8(shown);
        EXPECT_EQ(m_window.GetDlgItemText(IDC_PHASE_TEXT), Utf16ToUtf8(port + inUse)) << "the text reads back whole";
        // Whether the short port name fits depends on the font and the display scale, so a tool
        // tip is expected only when the shown text was really cut.
        if (shown != port + inUse) {
            EXPECT_EQ(ToolTipTexts(m_window.Handle()), std::vector<std::wstring>{port + inUse});
        }
    }
    // Follows a long sentence on purpose: the tool tip of the earlier text has to go when the new
    // one fits.
    m_window.SetDlgItemText(IDC_PHASE_TEXT, "GPS");
    EXPECT_EQ(TextOf(phase), L"GPS");
    EXPECT_TRUE(ToolTipTexts(m_window.Handle()).empty()) << "a text that fits needs no tool tip";
}

TEST_F(Win32Window, EnterAndEscapeAreSwallowed)
{
    RecordingTarget target(m_window);
    const HWND open = m_window.Control(IDC_OPEN);
    bool stillShown = false;
    std::vector<RecordingTarget::Command> afterKeys;
    RunModalDriven([&] {
        // Focus can only be set from the thread that owns the window, so this is handed over to
        // it.
        m_window.RunOnUiThread([&] {
            SetFocus(open);
            for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
                // Posted so that the keys pass through the modal loop, where a dialog turns Enter
                // and Escape into commands. Sent straight to the button, they would bypass that
                // step.
                PostMessageW(open, WM_KEYDOWN, key, 0);
                PostMessageW(open, WM_KEYUP, key, 0);
            }
        });
        // Runs after the keys have gone through the modal loop.
        m_window.RunOnUiThread([&] {
            stillShown = IsWindowVisible(m_window.Handle());
            // Taken before Space is posted, so a command in this list can only come from Enter or
            // Escape.
            afterKeys = target.Commands();
            // The keys do arrive: Space presses the focused button.
            PostMessageW(open, WM_KEYDOWN, VK_SPACE, 0);
            PostMessageW(open, WM_KEYUP, VK_SPACE, 0);
        });
        // An empty request that waits its turn behind the Space key, so the button's command is
        // recorded before the driver goes on to close the window.
        m_window.RunOnUiThread([] {});
    });
    EXPECT_TRUE(stillShown) << "a key closed the window";
    EXPECT_TRUE(afterKeys.empty()) << "a key pressed a button";
    ASSERT_EQ(target.Commands().size(), 1u);
    EXPECT_EQ(target.Commands()[0].id, IDC_OPEN);
}

TEST_F(Win32Window, CloseCommandIsRefusedWhileGrayed)
{
    const auto closeItemState = [this] {
        // FALSE asks for the window's own system menu rather than resetting it to the default one.
        return GetMenuState(GetSystemMenu(m_window.Handle(), FALSE), SC_CLOSE, MF_BYCOMMAND);
    };
    bool grayed = false, refused = false, restored = false;
    RunModalDriven([&] {
        m_window.EnableCloseCommand(false);
        m_window.RunOnUiThread([&] {
            grayed = closeItemState() & MF_GRAYED;
            // A grayed menu item does not send this command itself, so it is sent directly to see
            // that the window refuses it too. As it is sent, it has been dealt with before the
            // next line looks at the window.
            SendMessageW(m_window.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
            refused = IsWindowVisible(m_window.Handle());
        });
        m_window.EnableCloseCommand(true);
        m_window.RunOnUiThread([&] { restored = !(closeItemState() & MF_GRAYED); });
    });
    EXPECT_TRUE(grayed);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(restored);
    // RunModalDriven posts the close after the command has been enabled again, so this time the
    // window has to go.
    EXPECT_FALSE(IsWindowVisible(m_window.Handle())) << "the close command did not end the run";
}

TEST_F(Win32Window, CheckBoxesReportClicksButNotSetCheck)
{
    RecordingTarget target(m_window);
    // Setting the state from code must stay silent, or a handler that sets its own check box would
    // be called again by its own change.
    m_window.SetCheck(IDC_AUTO_CONNECT, true);
    EXPECT_TRUE(m_window.GetCheck(IDC_AUTO_CONNECT));
    EXPECT_TRUE(target.Commands().empty()) << "SetCheck raised a click";

    // BM_CLICK acts as a press and release of the mouse. The box is an automatic one that changes
    // its own state, so the check goes from off to on with a single command.
    RunModalDriven(
        [&] { m_window.RunOnUiThread([&] { SendMessageW(m_window.Control(IDC_RECOVERY_MODE), BM_CLICK, 0, 0); }); });
    EXPECT_TRUE(m_window.GetCheck(IDC_RECOVERY_MODE));
    ASSERT_EQ(target.Commands().size(), 1u);
    EXPECT_EQ(target.Commands()[0].id, IDC_RECOVERY_MODE);
    EXPECT_EQ(target.Commands()[0].notifyCode, BN_CLICKED);
}

TEST_F(Win32Window, TextsCrossAsUtf8)
{
    const std::string name = "\xC3\x84nderung \xE2\x82\xAC.bin"; // "Änderung €.bin"
    m_window.SetDlgItemText(IDC_FILE_NAME, name);
    // The bytes C3 84 and E2 82 AC each become a single UTF-16 unit, 00C4 and 20AC. Looking at the
    // control itself catches a wrong conversion that a second wrong one on the way back would
    // undo.
    EXPECT_EQ(TextOf(m_window.Control(IDC_FILE_NAME)), L"\u00C4nderung \u20AC.bin");
    EXPECT_EQ(m_window.GetDlgItemText(IDC_FILE_NAME), name);
    m_window.SetDlgItemText(IDC_PHASE_TEXT, "GPS");
    EXPECT_EQ(m_window.GetDlgItemText(IDC_PHASE_TEXT), "GPS");
}

TEST_F(Win32Window, PumpUntilCarriesOutRequestsAndLooksAgainOnWake)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        m_window.SetDlgItemText(IDC_STATUS, "Connected!"); // waits for the interface thread
        // Set before Wake: woken first, the pump could look, still find false and go back to
        // waiting with nothing left to wake it.
        done = true;
        m_window.Wake();
    });
    // Runs on the interface thread without the modal loop. The worker's text is held up until this
    // pump carries it out, so waiting in join here instead would leave both threads stuck.
    m_window.PumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(m_window.GetDlgItemText(IDC_STATUS), "Connected!");
}

// The dialog offers binary files, starting in the folder of the file chosen
// last.
TEST_F(Win32Window, FileOpenDialogOffersBinaryFiles)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / L"last \u00C4";
    std::filesystem::create_directories(folder);
    // Lies outside the start folder, so the dialog has to take a full path and not just a name.
    // Both names carry a non-ASCII letter to test the conversion.
    const std::filesystem::path chosen = std::filesystem::temp_directory_path() / L"\u00C4nderung.bin";
    // The file has to exist, as equivalent() below compares real files.
    std::ofstream(chosen) << "x";
    std::wstring filter, initialName, startFolder;
    // ChooseFileToOpen holds this thread until the dialog closes, so another thread has to fill it
    // in.
    std::thread answer([&] {
        const HWND box = WaitForDialogBox(m_uiThread, m_window.Handle());
        if (!box)
            return;
        wchar_t text[MAX_PATH] = {};
        SendDlgItemMessageW(box, cmb1, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
        filter = text;
        // The name field is a combo box in some forms of the dialog and a plain edit box in
        // others; the one present is used for reading and for writing.
        const int nameBox = GetDlgItem(box, cmb13) ? cmb13 : edt1;
        GetDlgItemTextW(box, nameBox, text, MAX_PATH);
        initialName = text;
        // The buffer is used three times, so each answer is copied out before the next request
        // overwrites it.
        SendMessageW(box, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(text));
        startFolder = text;
        SetDlgItemTextW(box, nameBox, chosen.wstring().c_str());
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    // Goes in as the last chosen file and comes back as the new choice. last.bin is never created:
    // only its folder matters here.
    std::string path = Utf16ToUtf8((folder / L"last.bin").wstring());
    const bool picked = m_window.ChooseFileToOpen(&path);
    answer.join();
    EXPECT_TRUE(picked);
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::u8path(path), chosen)) << path;
    EXPECT_EQ(filter, L"binary file(*.bin)");
    EXPECT_EQ(initialName, L"*.bin");
    // The empty check comes first because equivalent() throws for a path that does not exist.
    EXPECT_TRUE(!startFolder.empty() && std::filesystem::equivalent(startFolder, folder)) << Utf16ToUtf8(startFolder);
    std::filesystem::remove(chosen);
    std::filesystem::remove(folder);
}

} // namespace
