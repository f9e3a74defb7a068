#include "ui/win32/Win32Window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstring>
#include <vector>

#include "serial/HeldPorts.h"
#include "ui/services/OneLineText.h"
#include "ui/win32/MessageLoop.h"
#include "ui/win32/Utf16.h"

namespace {

// A dialog template's style, which begins an ordinary template and follows
// the version, signature, help id and extended style of an extended one.
std::size_t StyleOffset(const std::vector<BYTE>& dialogTemplate)
{
    WORD version = 0, signature = 0;
    std::memcpy(&version, dialogTemplate.data(), sizeof version);
    std::memcpy(&signature, dialogTemplate.data() + sizeof version, sizeof signature);
    // An extended template has 2 + 2 + 4 + 4 = 12 bytes before its style.
    return version == 1 && signature == 0xFFFF ? 12 : 0;
}

// The dialog from the program's template, but hidden: the window shows once
// its start-up has run, as a modal dialog does.
HWND CreateHiddenDialog(int templateId, DLGPROC procedure, LPARAM param)
{
    const HINSTANCE module = GetModuleHandleW(nullptr);
    const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(templateId), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    if (!resource)
        return nullptr;
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    // Resource memory is read-only, so the style is changed in a copy.
    std::vector<BYTE> copy(bytes, bytes + SizeofResource(module, resource));
    DWORD style = 0;
    std::memcpy(&style, copy.data() + StyleOffset(copy), sizeof style);
    style &= ~WS_VISIBLE;
    std::memcpy(copy.data() + StyleOffset(copy), &style, sizeof style);
    return CreateDialogIndirectParamW(module, reinterpret_cast<const DLGTEMPLATE*>(copy.data()), nullptr, procedure,
                                      param);
}

std::wstring WindowText(HWND hwnd)
{
    // The extra character is room for the terminator; the resize then cuts the text to the count
    // really copied.
    std::wstring text(GetWindowTextLengthW(hwnd) + 1, L'\0');
    text.resize(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size())));
    return text;
}

std::wstring CurrentDirectory()
{
    // Without a buffer the call counts the terminator, with one it does not: for "C:\" it returns
    // 4, then 3.
    std::wstring dir(GetCurrentDirectoryW(0, nullptr), L'\0');
    dir.resize(GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data()));
    return dir;
}

// The folder the file-open dialog starts in: that of the file chosen last
// when it is there, else the current folder.
std::wstring StartFolder(const std::string& lastFile)
{
    std::wstring folder = Utf8ToUtf16(lastFile);
    const std::size_t separator = folder.find_last_of(L"\\/");
    folder.resize(separator == std::wstring::npos ? 0 : separator + 1);
    const DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(folder.c_str());
    const bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    return isFolder ? folder : CurrentDirectory();
}

bool IsStaticText(HWND control)
{
    wchar_t name[8] = {};
    GetClassNameW(control, name, 8);
    return CompareStringOrdinal(name, -1, L"Static", -1, TRUE) == CSTR_EQUAL;
}

// A control's rectangle in its dialog's client coordinates.
RECT AreaInDialog(HWND dialog, HWND control)
{
    RECT area;
    GetWindowRect(control, &area);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&area), 2);
    return area;
}

// Texts in a control's font, as the control draws them.
class TextMeasure {
public:
    explicit TextMeasure(HWND control)
        : m_control(control), m_dc(GetDC(control)),
          m_old(SelectObject(m_dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0))))
    {
    }
    ~TextMeasure()
    {
        SelectObject(m_dc, m_old);
        ReleaseDC(m_control, m_dc);
    }
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    int Width(const std::string& text) const
    {
        const std::wstring wide = Utf8ToUtf16(text);
        SIZE size{};
        GetTextExtentPoint32W(m_dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        return size.cx;
    }
    int LineHeight() const
    {
        TEXTMETRICW metrics{};
        GetTextMetricsW(m_dc, &metrics);
        return metrics.tmHeight;
    }

private:
    HWND m_control;
    HDC m_dc;
    HGDIOBJ m_old;
};

// What a static text shows of a text: a text centred in its height, or in a
// rectangle too low for two lines, is fitted on its one line.
std::string ShownOnStatic(HWND control, const std::string& text)
{
    const TextMeasure measure(control);
    RECT client;
    GetClientRect(control, &client);
    const bool centred = GetWindowLongPtrW(control, GWL_STYLE) & SS_CENTERIMAGE;
    if (!centred && client.bottom >= 2 * measure.LineHeight())
        return text;
    return FitOnOneLine(text, client.right, [&measure](const std::string& t) { return measure.Width(t); });
}

// The template's version texts and the date texts below them overlap, so the
// static texts draw on the dialog's background without filling their
// rectangles; UiSetText has the background repainted under a changed text.
INT_PTR TransparentStaticColors(HDC dc, HWND control)
{
    if (!IsStaticText(control))
        return FALSE; // the read-only box, the check boxes and the group boxes as usual
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
}

} // namespace

CWin32Window::CWin32Window()
{
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    m_hwnd = CreateHiddenDialog(IDD_TESSEL_DIALOG, DialogProc, reinterpret_cast<LPARAM>(this));
    m_fonts.Apply(m_hwnd);
    SetIcons();
    m_toolTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hwnd, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
}

CWin32Window::~CWin32Window()
{
    // The body runs before m_fonts is destroyed, so the controls are gone when their fonts are
    // deleted. Windows lets only the creating thread destroy a window.
    DestroyWindow(m_hwnd);
}

void CWin32Window::SetIcons()
{
    const HINSTANCE module = GetModuleHandleW(nullptr);
    for (const auto& [which, size] : {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
        const int pixels = GetSystemMetrics(size);
        // LR_SHARED leaves the icon to the system, so it is not destroyed here.
        const HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON, pixels, pixels, LR_SHARED);
        SendMessageW(m_hwnd, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
}

void CWin32Window::DoModal(const std::function<bool()>& onInitDialog)
{
    const bool focusFirstTabStop = onInitDialog && onInitDialog();
    ShowWindow(m_hwnd, SW_SHOW);
    // The final TRUE says that wParam is a control's handle; the message also keeps the dialog's
    // default-button state right, which SetFocus alone would not.
    if (focusFirstTabStop)
        SendMessageW(m_hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetNextDlgTabItem(m_hwnd, nullptr, FALSE)), TRUE);
    // Set before the loop starts, since RunModalLoop holds a reference to this flag and ends as
    // soon as it reads false.
    m_modalRunning = true;
    RunModalLoop(m_hwnd, m_modalRunning);
}

HWND CWin32Window::Control(int id) const
{
    return GetDlgItem(m_hwnd, id);
}

INT_PTR CALLBACK CWin32Window::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        return FALSE; // the focus is given when the window shows
    }
    auto* window = reinterpret_cast<CWin32Window*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    return window ? window->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CWin32Window::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CTLCOLORSTATIC:
        return TransparentStaticColors(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_APP:
        PumpRequests();
        return TRUE;
    case WM_COMMAND:
        // Clicks of buttons and check boxes. The file-name box's own change
        // notifications are left out: the window services raise its change
        // where the logic's rule says.
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0)
            DispatchCommand(static_cast<short>(LOWORD(wParam)), BN_CLICKED);
        return TRUE;
    case WM_CLOSE:
        OnClose();
        return TRUE;
    case WM_ENDSESSION:
        // The user logs off or the system shuts down: the process may end
        // any moment after this, with a worker still holding its port.
        if (wParam)
            ReleaseAllPortsForExit();
        return TRUE;
    default:
        return FALSE;
    }
}

void CWin32Window::OnClose()
{
    // Graying the menu entry does not stop a WM_CLOSE that comes another way, so the flag is
    // checked here too.
    if (!m_closeEnabled)
        return;
    ShowWindow(m_hwnd, SW_HIDE);
    m_modalRunning = false;
    // Without a message GetMessageW would go on sleeping and the cleared flag would not be
    // noticed.
    PostMessageW(m_hwnd, WM_NULL, 0, 0); // the modal loop looks at its flag again
}

void CWin32Window::UiSetText(int id, const std::string& text)
{
    const HWND control = Control(id);
    if (!IsStaticText(control)) {
        SetWindowTextW(control, Utf8ToUtf16(text).c_str());
        return;
    }
    const std::string shown = ShownOnStatic(control, text);
    const RECT area = AreaInDialog(m_hwnd, control);
    ShowWholeTextAsToolTip(id, area, shown == text ? std::string() : text);
    SetWindowTextW(control, Utf8ToUtf16(shown).c_str());
    // The old text goes with the background under it, and every text that
    // overlaps the rectangle is drawn again over the new background.
    RedrawWindow(m_hwnd, &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// A text shown shortened is the tool tip of its rectangle, and reads back
// whole; an empty text takes the tool tip away.
void CWin32Window::ShowWholeTextAsToolTip(int id, const RECT& area, const std::string& wholeText)
{
    std::wstring wide = Utf8ToUtf16(wholeText);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = m_hwnd;
    tool.uId = static_cast<UINT_PTR>(id);
    tool.rect = area;
    tool.lpszText = wide.data();
    SendMessageW(m_toolTip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    if (wholeText.empty()) {
        m_shortenedTexts.erase(id);
        return;
    }
    m_shortenedTexts[id] = wholeText;
    SendMessageW(m_toolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

std::string CWin32Window::UiGetText(int id)
{
    if (const auto shortened = m_shortenedTexts.find(id); shortened != m_shortenedTexts.end())
        return shortened->second;
    const HWND control = Control(id);
    return control ? Utf16ToUtf8(WindowText(control)) : std::string();
}

void CWin32Window::UiEnable(int id, bool enable)
{
    ::EnableWindow(Control(id), enable);
}

void CWin32Window::UiEnableClose(bool enable)
{
    m_closeEnabled = enable;
    // FALSE asks for the window's own copy of the system menu; TRUE would reset it.
    EnableMenuItem(GetSystemMenu(m_hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

bool CWin32Window::UiGetCheck(int id)
{
    return SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CWin32Window::UiSetCheck(int id, bool checked)
{
    SendMessageW(Control(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CWin32Window::UiSetRange(uint16_t upper)
{
    // The low word is the minimum and the high word the maximum, so an upper of 100 gives the
    // range 0 to 100.
    SendMessageW(Control(IDC_PROGRESS), PBM_SETRANGE, 0, MAKELPARAM(0, upper));
}

void CWin32Window::UiSetPos(int pos)
{
    SendMessageW(Control(IDC_PROGRESS), PBM_SETPOS, pos, 0);
}

void CWin32Window::UiMessageBox(const std::string& text, bool errorIcon)
{
    MessageBoxW(m_hwnd, Utf8ToUtf16(text).c_str(), WindowText(m_hwnd).c_str(),
                MB_OK | (errorIcon ? MB_ICONERROR : 0));
}

bool CWin32Window::UiChooseFile(std::string* path)
{
    // Room for the longest path the system takes (the program is long-path
    // aware): a smaller buffer makes the dialog fail, and Open do nothing.
    std::wstring file(32768, L'\0');
    std::wcscpy(file.data(), L"*.bin");
    const std::wstring folder = StartFolder(*path);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_hwnd;
    dialog.lpstrFilter = L"binary file(*.bin)\0*.bin\0";
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = folder.c_str();
    dialog.lpstrDefExt = L"bin";
    // The current folder stays where it is: the test log is written there.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&dialog))
        return false;
    file.resize(std::wcslen(file.c_str()));
    *path = Utf16ToUtf8(file);
    return true;
}

void CWin32Window::UiWakeEventLoop()
{
    // Posting does not wait for the interface thread, so it suits the notify hook, which runs on
    // the queuing thread.
    PostMessageW(m_hwnd, WM_APP, 0, 0);
}

void CWin32Window::UiWaitForEvents()
{
    // Handles at most one message, so PumpUntil looks at its condition between messages. Queued
    // requests need no pump here: they run when their WM_APP is dispatched.
    DispatchNextNonInputMessage();
}
