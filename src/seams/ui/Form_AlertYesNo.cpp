/*
 * Builds the yes/no question box and records how it was answered: the Yes, No and X targets and
 * the Y, N and O keys all go through answer(), which stores the value in Answer and ends the modal
 * loop, accepted only for yes.
 */
#include "seams/ui/Form_AlertYesNo.h"

#include "seams/AppContext.h"
#include "seams/Dialogs.h"
#include "seams/ui/UiHelpers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

Form_AlertYesNo::Form_AlertYesNo(AppContext& ctx, const QString& message, int alignment,
                                 int fontSize, QWidget* owner)
    : ModalBox(ctx, owner), Message(message), Msg_Alignment(alignment), Msg_FontSize(fontSize) {
    setObjectName(QStringLiteral("Form_AlertYesNo"));
    // A font size of 0, the constructor's default, falls back to 14 points.
    if (Msg_FontSize == 0)
        Msg_FontSize = 14;

    lbl_message = new QLabel(this);
    lbl_message->setObjectName(QStringLiteral("lbl_message"));
    lbl_message->setWordWrap(true);
    lbl_message->setTextFormat(Qt::PlainText);
    // Alignment 1 is right, 2 is centred and any other value, including the default 0, is left;
    // the text is always centred vertically.
    const Qt::Alignment horizontal = Msg_Alignment == 1   ? Qt::AlignRight
                                     : Msg_Alignment == 2 ? Qt::AlignHCenter
                                                          : Qt::AlignLeft;
    lbl_message->setAlignment(horizontal | Qt::AlignVCenter);
    Set_Font(lbl_message, Message, QStringLiteral("Arial"), Msg_FontSize, true,
             ctx.palette().clr_White);
    lbl_message->setText(Message);

    auto makeTarget = [&](const QString& name, const QString& caption, Rgb colour) {
        return makeTouchTarget(this, name, caption, colour, colour, 16,
                               QSize(scaled(140), scaled(60)), 8);
    };
    lbl_Yes = makeTarget(QStringLiteral("lbl_Yes"), QStringLiteral("Yes"), ctx.palette().clr_Gold);
    lbl_no = makeTarget(QStringLiteral("lbl_no"), QStringLiteral("No"), ctx.palette().clr_Gold);
    // The close target is white, set apart from the gold answer targets.
    lbl_exit = makeTarget(QStringLiteral("lbl_exit"), QStringLiteral("X"), ctx.palette().clr_White);
    lbl_exit->setMinimumSize(scaled(50), scaled(50));
    connect(lbl_Yes, &ClickLabel::clicked, this, [this] { answer(AnswerYes); });
    connect(lbl_no, &ClickLabel::clicked, this, [this] { answer(AnswerNo); });
    connect(lbl_exit, &ClickLabel::clicked, this, [this] { answer(AnswerClosed); });

    auto* top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(lbl_exit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(lbl_Yes);
    buttons->addSpacing(scaled(40));
    buttons->addWidget(lbl_no);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(scaled(30), scaled(10), scaled(30), scaled(20));
    layout->addLayout(top);
    layout->addWidget(lbl_message, 1);
    layout->addLayout(buttons);
    setMinimumSize(scaled(640), scaled(300));
}

void Form_AlertYesNo::answer(int value) {
    Answer = value;
    // Only a yes accepts; no and closed both reject, so callers must read Answer to tell them
    // apart.
    done(value == AnswerYes ? QDialog::Accepted : QDialog::Rejected);
}

void Form_AlertYesNo::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is dropped so keypad keys count as plain; Alt is allowed so Alt+Y works like
    // Y, and any other modifier leaves the key unhandled.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier && mods != Qt::AltModifier) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Y:
        answer(AnswerYes);
        return;
    case Qt::Key_N:
        answer(AnswerNo);
        return;
    case Qt::Key_O:
        answer(AnswerClosed);
        return;
    default:
        // Escape and the rest do nothing: the box is answered only by its targets and Y/N/O.
        event->accept();
        return;
    }
}
