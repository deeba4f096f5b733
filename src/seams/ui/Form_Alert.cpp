/*
 * Builds the alert box: a centred, wrapped plain-text message above one gold OK target that
 * accepts the dialog.
 */
#include "seams/ui/Form_Alert.h"

#include "seams/AppContext.h"
#include "seams/ui/UiHelpers.h"

#include <QVBoxLayout>

Form_Alert::Form_Alert(AppContext& ctx, const QString& message, QWidget* owner)
    : ModalBox(ctx, owner), Message(message) {
    setObjectName(QStringLiteral("Form_Alert"));
    lbl_message = new QLabel(this);
    lbl_message->setObjectName(QStringLiteral("lbl_message"));
    lbl_message->setWordWrap(true);
    lbl_message->setAlignment(Qt::AlignCenter);
    // Plain text keeps markup-like characters in the message from being rendered as rich text.
    lbl_message->setTextFormat(Qt::PlainText);
    Set_Font(lbl_message, Message, QStringLiteral("Arial"), 14, true, ctx.palette().clr_White);
    lbl_message->setText(Message);

    lbl_ok = makeTouchTarget(this, QStringLiteral("lbl_ok"), QStringLiteral("OK"),
                             ctx.palette().clr_Gold, ctx.palette().clr_Gold, 16,
                             QSize(scaled(140), scaled(60)), 8);
    connect(lbl_ok, &ClickLabel::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(scaled(30), scaled(30), scaled(30), scaled(20));
    // Stretch 1 gives the message all extra height; the OK target keeps its size, centred below
    // it.
    layout->addWidget(lbl_message, 1);
    layout->addWidget(lbl_ok, 0, Qt::AlignHCenter);
    setMinimumSize(scaled(560), scaled(260));
}
