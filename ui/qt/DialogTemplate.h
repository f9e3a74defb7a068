#pragma once
#include <Qt>
#include <vector>

// The main window's dialog template: the caption, the client size and every
// control in template order (which is also the tab order). Positions and
// sizes are in dialog units.

enum class ControlKind { PushButton, EditBox, ProgressBar, StaticText, GroupBox, CheckBox };

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, w, h;
    Qt::Alignment alignment;
    bool tabStop;
};

extern const char kDialogCaption[];
constexpr int kDialogWidthDu = 253;
constexpr int kDialogHeightDu = 319;

const std::vector<ControlTemplate>& DialogControls();
