#pragma once

#include "seams/Dialogs.h"

#include <QPointer>
#include <functional>

class AppContext;
class Form_Message;
class QWidget;

// The program's dialogs: the touch boxes, shown modally over the active window.
class UiDialogs : public Dialogs {
public:
    explicit UiDialogs(AppContext& ctx) : m_ctx(ctx) {}
    ~UiDialogs() override;

    void alert(const QString& message) override;
    int yesNo(const QString& message, int alignment, int fontSize) override;
    void setWaitBox(const QString& message) override;
    bool waitBoxVisible() const override;
    KeyInputResult keyInput(const QString& prompt, const QString& mask) override;
    QString toolbox() override;
    void processEvents() override;

    // Switches the login window's idle timer; the toolbox turns it off while it is open.
    std::function<void(bool)> setIdleTimer;

private:
    QWidget* owner() const;

    AppContext& m_ctx;
    QPointer<Form_Message> m_waitBox;
};
