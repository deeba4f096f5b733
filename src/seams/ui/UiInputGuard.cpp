/*
 * An application-wide event filter that drops user input for as long as the object exists. In
 * OpenNow mode the constructor snapshots the windows visible at that moment, held by QPointer so a
 * window that is later deleted simply drops out of the match. The destructor removes the filter,
 * so the guard's lifetime is the span of blocking. eventFilter discards an event when it is input
 * (or a spontaneous close) and guards says it is aimed at a guarded window.
 */
#include "seams/ui/UiInputGuard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

UiInputGuard::UiInputGuard(Windows windows) : m_windows(windows) {
    if (m_windows == Windows::OpenNow) {
        // Only windows visible right now are recorded. A box shown afterwards is not in the list,
        // so its input passes.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                m_guarded.append(window);
        }
    }
    qApp->installEventFilter(this);
}

UiInputGuard::~UiInputGuard() {
    qApp->removeEventFilter(this);
}

// Pointer, touch, tablet, key, shortcut and context-menu events count as input. Paint, timer, show
// and other events always pass.
bool UiInputGuard::isUserInput(const QEvent& event) {
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

bool UiInputGuard::guards(QObject* watched) const {
    if (m_windows == Windows::All)
        return true;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) {
        // Events to a window's surface reach the widget after it; only widgets are judged.
        return false;
    }
    // window() returns the top-level ancestor, so a press on any child of a guarded window matches
    // it.
    const QWidget* window = widget->window();
    for (const QPointer<QWidget>& guarded : m_guarded) {
        if (guarded == window)
            return true;
    }
    return false;
}

bool UiInputGuard::eventFilter(QObject* watched, QEvent* event) {
    // A spontaneous Close comes from the window system, such as the title bar's close box. A
    // close() called from code is not spontaneous and still goes through.
    const bool input =
        isUserInput(*event) || (event->type() == QEvent::Close && event->spontaneous());
    // Returning true stops delivery, so the event is discarded outright rather than held back.
    return input && guards(watched);
}
