#include <QApplication>

#include "app/TesselApp.h"
#include "ui/qt/AppIcon.h"

// The GUI program. It takes no arguments of its own; Qt's own options (such
// as -platform) are honoured.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("flashwright");
    QApplication::setDesktopFileName("flashwright");
    QApplication::setWindowIcon(AppIcon());

    CTesselApp app;
    app.InitInstance();
    return 0;
}
