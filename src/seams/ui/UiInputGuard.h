#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Installed on the application, drops the touches, clicks and keys meant for some windows (and
// the close box of their title bars): every window, or the windows open when it was made. A
// window shown later (a box opened meanwhile) takes them as usual. A dropped touch is gone, not
// kept for later: a second NEXT would otherwise step on once more.
class UiInputGuard : public QObject {
public:
    enum class Windows { All, OpenNow };
    explicit UiInputGuard(Windows windows);
    ~UiInputGuard() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    static bool isUserInput(const QEvent& event);

private:
    bool guards(QObject* watched) const;

    Windows m_windows;
    QList<QPointer<QWidget>> m_guarded;
};
