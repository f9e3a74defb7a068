#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "FlashwrightVersion.h"
#include "app/DisplayCheck.h"
#include "app/TesselApp.h"
#include "ui/qt/AppIcon.h"
#include "ui/qt/QtWindow.h"

namespace {

constexpr const char* kUsage =
    "usage: flashwright [-platform NAME] [other Qt options]\n"
    "Opens the Flashwright window: reads a device's model and versions and downloads a package to it.\n"
    "The settings file \"Marvex KZT3_5 Flashwright V1.01.ini\" is kept in the current folder; the menu\n"
    "entry starts the window in $XDG_CONFIG_HOME/flashwright (by default ~/.config/flashwright).\n"
    "\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "FLASHWRIGHT_TRACE=FILE writes a trace of the exchanges with the device to FILE.\n"
    "The window needs a display (DISPLAY or WAYLAND_DISPLAY) or a Qt platform that needs none\n"
    "(QT_QPA_PLATFORM=offscreen). flashwright-cli does the same work in a terminal.\n";

// Matches whole arguments only, starting after the program's name.
bool HasArgument(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

// A variable set to the empty string counts as unset, so "DISPLAY=" alone does not pass the
// display check.
bool IsSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// Qt aborts when the display it would use does not answer. A platform chosen
// by QT_QPA_PLATFORM or -platform (offscreen, vnc, ...) may need none: that
// choice is left to Qt.
bool PlatformIsChosen(int argc, char** argv)
{
    return IsSet("QT_QPA_PLATFORM") || HasArgument(argc, argv, "-platform") || HasArgument(argc, argv, "--platform");
}

} // namespace

// The GUI program. Its own options are --help and --version, answered before
// Qt starts so that they work without a display; Qt's options are honoured.
int main(int argc, char** argv)
{
    if (HasArgument(argc, argv, "--help") || HasArgument(argc, argv, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (HasArgument(argc, argv, "--version")) {
        std::printf("flashwright %s\n%s\n", kFlashwrightVersion, kFlashwrightLicence);
        return 0;
    }
    const std::string noDisplay = PlatformIsChosen(argc, argv) ? "" : WhyNoDisplayAnswers();
    if (!noDisplay.empty()) {
        std::fprintf(stderr, "flashwright: no display (%s); use flashwright-cli in a terminal\n", noDisplay.c_str());
        return 1;
    }
    CTesselApp::PutPortsBackOnEndRequest();
    QApplication application(argc, argv);
    QApplication::setApplicationName("flashwright");
    QApplication::setDesktopFileName("flashwright");
    QApplication::setWindowIcon(AppIcon());

    CQtWindow window;
    CTesselApp app;
    app.InitInstance(window, [&window](const std::function<bool()>& onInitDialog) { window.DoModal(onInitDialog); });
    return 0;
}
