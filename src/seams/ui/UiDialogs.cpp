/*
 * Qt side of the dialogs: each modal box is built on the stack and run with exec(), blocking until
 * answered, while the wait box and wait window live on the heap. Waits nest as a stack; each holds
 * its stop action, an input guard and the last view shown, and only the newest drives the wait
 * window.
 */
#include "seams/ui/UiDialogs.h"

#include "seams/AppContext.h"
#include "seams/ui/Form_Alert.h"
#include "seams/ui/Form_AlertYesNo.h"
#include "seams/ui/Form_Extras.h"
#include "seams/ui/Form_KeyInput.h"
#include "seams/ui/Form_Message.h"
#include "seams/ui/Form_Wait.h"
#include "seams/ui/UiInputGuard.h"

#include <QApplication>
#include <QThread>

UiDialogs::~UiDialogs() {
    delete m_waitBox;
    delete m_waitWindow;
}

// Boxes are parented to an open modal dialog first so they stack above it; otherwise to the active
// window, which may be null.
QWidget* UiDialogs::owner() const {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void UiDialogs::alert(const QString& message) {
    Form_Alert box(m_ctx, message, owner());
    box.exec();
}

int UiDialogs::yesNo(const QString& message, int alignment, int fontSize) {
    Form_AlertYesNo box(m_ctx, message, alignment, fontSize, owner());
    box.exec();
    return box.Answer;
}

void UiDialogs::setWaitBox(const QString& message) {
    if (message.isEmpty()) {
        delete m_waitBox;
        return;
    }
    // A visible box is kept as it is, its text unchanged; a hidden one is rebuilt with the new
    // text.
    if (m_waitBox && m_waitBox->isVisible())
        return;
    delete m_waitBox;
    m_waitBox = new Form_Message(m_ctx, message, owner());
    m_waitBox->show();
}

bool UiDialogs::waitBoxVisible() const {
    return m_waitBox && m_waitBox->isVisible();
}

KeyInputResult UiDialogs::keyInput(const QString& prompt, const QString& mask) {
    Form_KeyInput keyboard(m_ctx, owner());
    keyboard.lbl_Desc->setText(prompt);
    keyboard.setMaskCharacter(mask);
    keyboard.exec();
    return KeyInputResult{keyboard.Accepted, keyboard.Result};
}

QString UiDialogs::toolbox() {
    Form_Extras box(m_ctx, setIdleTimer, owner());
    box.exec();
    return box.Choice;
}

void UiDialogs::processEvents() {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    // A caller waiting on the clock would otherwise spin a core while nothing happens.
    QThread::msleep(10);
}

Form_Wait* UiDialogs::waitWindow() const {
    return m_waitWindow;
}

void UiDialogs::beginWait(std::function<void()> stop) {
    auto wait = std::make_shared<Wait>();
    wait->stop = std::move(stop);
    // The windows open now take no touch until the wait ends; the wait window and any box the
    // wait brings up take them as usual.
    wait->guard = std::make_unique<UiInputGuard>(UiInputGuard::Windows::OpenNow);
    m_waits.append(std::move(wait));
}

void UiDialogs::showWait(const WaitView& view) {
    if (m_waits.isEmpty())
        return;
    const std::shared_ptr<Wait> wait = m_waits.last();
    wait->shown = view;
    if (!m_waitWindow)
        m_waitWindow = new Form_Wait(m_ctx, owner());
    // The stop action holds the wait only weakly, so a touch after that wait has ended does
    // nothing. Each showWait rebinds it to the newest wait.
    m_waitWindow->stop = [weak = std::weak_ptr<Wait>(wait)] {
        if (const std::shared_ptr<Wait> each = weak.lock(); each && each->stop)
            each->stop();
    };
    m_waitWindow->showView(view);
}

void UiDialogs::endWait() {
    if (m_waits.isEmpty())
        return;
    m_waits.removeLast();
    // The wait this one ran under shows again as it was, or the window goes.
    if (!m_waits.isEmpty() && m_waits.last()->shown && m_waitWindow) {
        showWait(*m_waits.last()->shown);
        return;
    }
    delete m_waitWindow;
}
