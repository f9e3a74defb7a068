#include "ui/win32/FontSet.h"

namespace {

// The sizes are pixels at 96 dots per inch; the window is aware of the
// system's display scale, so they are scaled as its dialog units are.
int SystemDpi()
{
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

HFONT CreateLogicalFont(const LogicalFontSize& size, int dpi)
{
    return CreateFontW(MulDiv(size.height, dpi, 96), MulDiv(size.width, dpi, 96), 0, 0, size.weight, FALSE, FALSE,
                       FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"");
}

} // namespace

CFontSet::CFontSet()
{
    const int dpi = SystemDpi();
    for (FontRole role : {FontRole::Group, FontRole::Button, FontRole::Status, FontRole::Info})
        m_fonts[role] = CreateLogicalFont(SizeOf(role), dpi);
}

CFontSet::~CFontSet()
{
    for (const auto& [role, font] : m_fonts)
        DeleteObject(font);
}

void CFontSet::Apply(HWND dialog) const
{
    for (HWND control = GetWindow(dialog, GW_CHILD); control; control = GetWindow(control, GW_HWNDNEXT)) {
        // The cast brings 16-bit ids back to signed values: 65535 becomes -1.
        const auto font = m_fonts.find(FontRoleOf(static_cast<short>(GetDlgCtrlID(control))));
        // A role without an entry here leaves the control's font alone.
        if (font != m_fonts.end())
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font->second), TRUE);
    }
}
