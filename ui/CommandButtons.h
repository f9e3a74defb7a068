#pragma once
#include <cstdint>

class IWindowServices;

// The buttons of the commands that use the port (Start Download, Open, Read
// Version) and, when withClose, Close after them, enabled or disabled in one
// go; the version query's end gives them back with Read Version first.
enum class ButtonOrder : uint8_t { StartDownloadFirst, ReadVersionFirst };
void EnableCommandButtons(IWindowServices& wnd, bool enable, bool withClose,
                          ButtonOrder order = ButtonOrder::StartDownloadFirst);
