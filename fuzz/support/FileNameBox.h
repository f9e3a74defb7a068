#pragma once
#include "ui/TesselDlg.h"

// The dialog's message map as far as the inspection needs it: the file-name
// box's change notification runs the parse; other commands are ignored.
class FileNameBox : public ICommandTarget {
public:
    explicit FileNameBox(CTesselDlg& dlg) : m_dlg(dlg) {}
    void OnCommand(int id, int notifyCode) override
    {
        if (id == IDC_FILE_NAME && notifyCode == EN_CHANGE)
            m_dlg.OnEnChangeFileName();
    }

private:
    CTesselDlg& m_dlg;
};
