#pragma once
#include <QApplication>

#include <cstdlib>

// The QApplication every window test needs, made once on the test's main
// thread. Without a display the tests run on Qt's offscreen platform.
inline QApplication& TestApplication()
{
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "test_app";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}
