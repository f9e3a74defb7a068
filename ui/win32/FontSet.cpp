/*
 * Creates one font per role, hands the fonts to the dialog's controls by id and deletes them at
 * the end. The controls only borrow the handles, so the set must outlive them.
 */
#include "ui/win32/FontSet.h"

namespace {

HFONT CreateLogicalFont(const LogicalFontSize& size)
{
    return CreateFontW(size.height, size.width, 0, 0, size.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"");
}

} // namespace

CFontSet::CFontSet()
{
    for (FontRole role : {FontRole::Group, FontRole::Button, FontRole::Status, FontRole::Info})
        m_fonts[role] = CreateLogicalFont(SizeOf(role));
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
