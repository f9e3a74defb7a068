#pragma once
#include <windows.h>

#include <map>

#include "ui/services/ControlFonts.h"

// The window's own fonts besides the dialog's (see ControlFonts.h), created
// with the window and deleted after it. Interface thread only.
class CFontSet {
public:
    CFontSet();
    ~CFontSet();
    CFontSet(const CFontSet&) = delete;
    CFontSet& operator=(const CFontSet&) = delete;

    // Gives each control of the dialog its font; a control of the dialog's
    // own font keeps it.
    void Apply(HWND dialog) const;

private:
    std::map<FontRole, HFONT> m_fonts;
};
