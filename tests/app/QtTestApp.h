#pragma once
#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <functional>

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

// Answers the first modal window of type Modal that shows: the timer looks
// every 10 ms while the test waits in the call that opens it.
template <class Modal> void AnswerWhenShown(QTimer& poll, const std::function<void(Modal*)>& answer)
{
    QObject::connect(&poll, &QTimer::timeout, [&poll, answer] {
        auto* modal = qobject_cast<Modal*>(QApplication::activeModalWidget());
        if (!modal)
            return;
        poll.stop();
        answer(modal);
    });
    poll.start(10);
}
