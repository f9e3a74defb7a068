#include "ui/win32/Win32Window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstring>
#include <vector>

#include "serial/HeldPorts.h"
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
    std::wstring text(GetWindowTextLengthW(hwnd) + 1, L'\0');
    text.resize(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size())));
    return text;
}

std::wstring CurrentDirectory()
{
    std::wstring dir(GetCurrentDirectoryW(0, nullptr), L'\0');
    dir.resize(GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data()));
    return dir;
}

} // namespace

CWin32Window::CWin32Window()
{
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&classes);
    m_hwnd = CreateHiddenDialog(IDD_TESSEL_DIALOG, DialogProc, reinterpret_cast<LPARAM>(this));
    m_fonts.Apply(m_hwnd);
    SetIcons();
}

CWin32Window::~CWin32Window()
{
    DestroyWindow(m_hwnd);
}

void CWin32Window::SetIcons()
{
    const HINSTANCE module = GetModuleHandleW(nullptr);
    for (const auto& [which, size] : {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
        const int pixels = GetSystemMetrics(size);
        const HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON, pixels, pixels, LR_SHARED);
        SendMessageW(m_hwnd, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
}

void CWin32Window::DoModal(const std::function<bool()>& onInitDialog)
{
    const bool focusFirstTabStop = onInitDialog && onInitDialog();
    ShowWindow(m_hwnd, SW_SHOW);
    if (focusFirstTabStop)
        SendMessageW(m_hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetNextDlgTabItem(m_hwnd, nullptr, FALSE)), TRUE);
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
    return window && window->OnMessage(message, wParam, lParam);
}

bool CWin32Window::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_APP:
        PumpRequests();
        return true;
    case WM_COMMAND:
        // Clicks of buttons and check boxes. The file-name box's own change
        // notifications are left out: the window services raise its change
        // where the logic's rule says.
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0)
            DispatchCommand(static_cast<short>(LOWORD(wParam)), BN_CLICKED);
        return true;
    case WM_CLOSE:
        OnClose();
        return true;
    case WM_ENDSESSION:
        // The user logs off or the system shuts down: the process may end
        // any moment after this, with a worker still holding its port.
        if (wParam)
            ReleaseAllPortsForExit();
        return true;
    default:
        return false;
    }
}

void CWin32Window::OnClose()
{
    if (!m_closeEnabled)
        return;
    ShowWindow(m_hwnd, SW_HIDE);
    m_modalRunning = false;
    PostMessageW(m_hwnd, WM_NULL, 0, 0); // the modal loop looks at its flag again
}

void CWin32Window::UiSetText(int id, const std::string& text)
{
    SetWindowTextW(Control(id), Utf8ToUtf16(text).c_str());
}

std::string CWin32Window::UiGetText(int id)
{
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
    SendMessageW(Control(IDC_PROGRESS), PBM_SETRANGE, 0, MAKELPARAM(0, upper));
}

void CWin32Window::UiSetPos(int pos)
{
    SendMessageW(Control(IDC_PROGRESS), PBM_SETPOS, pos, 0);
}

void CWin32Window::UiMessageBox(const std::string& text, bool errorIcon)
{
    MessageBoxW(m_hwnd, Utf8ToUtf16(text).c_str(), WindowText(m_hwnd).c_str(),
                MB_OK | (errorIcon ? MB_ICONERROR : MB_ICONINFORMATION));
}

bool CWin32Window::UiChooseFile(std::string* path)
{
    // Room for the longest path the system takes (the program is long-path
    // aware): a smaller buffer makes the dialog fail, and Open do nothing.
    std::wstring file(32768, L'\0');
    std::wcscpy(file.data(), L"*.bin");
    const std::wstring folder = CurrentDirectory();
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
    PostMessageW(m_hwnd, WM_APP, 0, 0);
}

void CWin32Window::UiWaitForEvents()
{
    DispatchNextNonInputMessage();
}
