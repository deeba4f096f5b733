#pragma once

#include "seams/Dialogs.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class AppContext;
class Form_Message;
class Form_Wait;
class QWidget;
class UiInputGuard;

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
    void beginWait(std::function<void()> stop) override;
    void showWait(const WaitView& view) override;
    void endWait() override;
    // The wait window while it is shown, for tests.
    Form_Wait* waitWindow() const;

    // Switches the login window's idle timer; the toolbox turns it off while it is open.
    std::function<void(bool)> setIdleTimer;

private:
    QWidget* owner() const;

    AppContext& m_ctx;
    QPointer<Form_Message> m_waitBox;
    // One per wait under way, the innermost last.
    struct Wait {
        std::function<void()> stop;
        std::unique_ptr<UiInputGuard> guard;
        std::optional<WaitView> shown;
    };
    QList<std::shared_ptr<Wait>> m_waits;
    QPointer<Form_Wait> m_waitWindow;
};
