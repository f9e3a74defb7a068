/*
 * Holds the main window's layout as one constant table. CQtWindow walks it to create a widget for
 * each row, link the tab stops and, at the start of the modal run, find the control that gets the
 * focus. Moving a row therefore changes keyboard behaviour as well as the layout data.
 */
#include "ui/qt/DialogTemplate.h"

#include "ui/services/ControlIds.h"

// A const array has internal linkage by default; the extern declaration in the header is what
// makes this definition visible to other files.
const char kDialogCaption[] = "Marvex KZT3_5 Flashwright V1.01";

namespace {

using K = ControlKind;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignTop;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignTop;
// AlignCenter includes AlignVCenter, which CQtWindow::NewControl tests to turn word wrap off.
// Static texts with this value or kMiddleLeft stay on one line, while kLeft and kRight texts wrap.
constexpr Qt::Alignment kCentre = Qt::AlignCenter;
// Version, model and date texts sit in the middle of their height.
constexpr Qt::Alignment kMiddleLeft = Qt::AlignLeft | Qt::AlignVCenter;

// Fields are id, kind, text, x, y, width, height, alignment and tab stop. Ids must be unique,
// because the window keeps its controls in a map keyed by id and a duplicate would replace the
// earlier entry. Alignment matters for static texts alone; NewControl ignores it for other kinds.
// Open is the first tab stop and so receives the initial focus. Group boxes may follow the
// controls they frame, since CreateControls lowers them behind.
const std::vector<ControlTemplate> kControls = {
    {IDC_OPEN, K::PushButton, "Open", 22, 150, 80, 15, kCentre, true},
    {IDC_FILE_NAME, K::EditBox, "", 109, 150, 119, 14, kLeft, true},
    {IDC_START_DOWNLOAD, K::PushButton, "Start Download", 22, 235, 80, 15, kCentre, true},
    {IDC_PROGRESS, K::ProgressBar, "", 22, 257, 205, 12, kLeft, false},
    {IDC_DEV_UI_VER, K::StaticText, "", 141, 89, 25, 20, kMiddleLeft, false},
    {IDC_DEV_GPS_VER, K::StaticText, "", 191, 89, 26, 20, kMiddleLeft, false},
    {IDC_PKG_UI_VER, K::StaticText, "", 141, 177, 22, 22, kMiddleLeft, false},
    {IDC_CLOSE, K::PushButton, "Close", 160, 294, 80, 15, kCentre, true},
    {IDC_DEV_RD_VER, K::StaticText, "", 166, 89, 24, 20, kMiddleLeft, false},
    {IDC_GROUP_CURRENT_VERSION, K::GroupBox, "Current Version", 11, 46, 229, 82, kLeft, false},
    {IDC_DEV_MODEL, K::StaticText, "", 62, 76, 25, 19, kCentre, false},
    {IDC_PKG_MODEL, K::StaticText, "", 62, 165, 25, 19, kCentre, false},
    {IDC_PKG_GPS_VER, K::StaticText, "", 191, 177, 26, 22, kMiddleLeft, false},
    {IDC_PKG_RD_VER, K::StaticText, "", 166, 177, 25, 22, kMiddleLeft, false},
    {IDC_GROUP_DOWNLOAD, K::GroupBox, "", 11, 221, 229, 66, kLeft, false},
    {IDC_GROUP_CONNECTION, K::GroupBox, "Connection Status", 11, 9, 229, 29, kLeft, false},
    {IDC_LABEL_DEV_MODEL, K::StaticText, "Model:", 22, 81, 39, 15, kLeft, false},
    {IDC_STATUS, K::StaticText, "", 132, 19, 90, 14, kLeft, false},
    {IDC_LABEL_DEV_VERSION, K::StaticText, "Version(ui.rd.gps,db):", 22, 94, 116, 13, kLeft, false},
    {IDC_LABEL_PKG_MODEL, K::StaticText, "Model:", 22, 170, 43, 14, kLeft, false},
    {IDC_LABEL_PKG_VERSION, K::StaticText, "Version(ui.rd.gps,db):", 22, 183, 114, 17, kLeft, false},
    {IDC_GROUP_DOWNLOAD_FILE, K::GroupBox, "Download File", 11, 135, 229, 82, kLeft, false},
    {IDC_READ_VERSION, K::PushButton, "Read Version", 22, 61, 80, 15, kCentre, true},
    {IDC_AUTO_CONNECT, K::CheckBox, "auto connect", 23, 22, 71, 10, kLeft, true},
    {IDC_PHASE_TEXT, K::StaticText, "", 103, 271, 121, 8, kRight, false},
    {IDC_RECOVERY_MODE, K::CheckBox, "Recovery Mode", 157, 237, 75, 9, kLeft, true},
    {IDC_DEV_DB_DATE, K::StaticText, "", 143, 102, 87, 23, kMiddleLeft, false},
    {IDC_PKG_DB_DATE, K::StaticText, "", 141, 192, 87, 23, kMiddleLeft, false},
};

} // namespace

const std::vector<ControlTemplate>& DialogControls()
{
    return kControls;
}
