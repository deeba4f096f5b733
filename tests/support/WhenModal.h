#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

// Runs act once a window of type T is the active modal window, then stops looking. A plain
// zero-time timer would fire under whatever runs the event loop first: a wait for the LIMS
// before the window opens turns it too.
template <typename T> void whenModal(std::function<void(T&)> act) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(*window);
        }
    });
    poll->start();
}
