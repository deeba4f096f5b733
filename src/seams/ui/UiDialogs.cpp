#include "seams/ui/UiDialogs.h"

#include "seams/AppContext.h"
#include "seams/ui/Form_Alert.h"
#include "seams/ui/Form_AlertYesNo.h"
#include "seams/ui/Form_Extras.h"
#include "seams/ui/Form_KeyInput.h"
#include "seams/ui/Form_Message.h"

#include <QApplication>
#include <QThread>

UiDialogs::~UiDialogs() {
    delete m_waitBox;
}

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
