#include "ui/CommandButtons.h"

#include <algorithm>
#include <array>

#include "ui/services/ControlIds.h"
#include "ui/services/WindowServices.h"

void EnableCommandButtons(IWindowServices& wnd, bool enable, bool withClose, ButtonOrder order)
{
    std::array<int, 3> buttons{IDC_START_DOWNLOAD, IDC_OPEN, IDC_READ_VERSION};
    if (order == ButtonOrder::ReadVersionFirst)
        std::reverse(buttons.begin(), buttons.end());
    for (int id : buttons)
        wnd.EnableWindow(id, enable);
    if (withClose)
        wnd.EnableWindow(IDC_CLOSE, enable);
}
