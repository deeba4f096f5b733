/*
 * Builds the non-modal wait box as a frameless tool window that stays on top without taking focus,
 * centred on its owner's window; resizeEvent lays out the border, panel and text.
 */
#include "seams/ui/Form_Message.h"

#include "seams/AppContext.h"
#include "seams/ui/UiHelpers.h"

Form_Message::Form_Message(AppContext& ctx, const QString& message, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Form_Message"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    shp_border = new QWidget(this);
    shp_border->setObjectName(QStringLiteral("shp_border"));
    setBackColour(shp_border, ctx.palette().clr_White);
    shp_bg = new QWidget(this);
    shp_bg->setObjectName(QStringLiteral("shp_bg"));
    setBackColour(shp_bg, ctx.palette().clr_DarkBlue);
    lbl_message = new QLabel(this);
    lbl_message->setObjectName(QStringLiteral("lbl_message"));
    lbl_message->setAlignment(Qt::AlignCenter);
    lbl_message->setTextFormat(Qt::PlainText);
    Set_Font(lbl_message, message, QStringLiteral("Arial"), 12, true, ctx.palette().clr_White);
    resize(scaled(520), scaled(110));
    // Without an owner the box is not moved and keeps the position the window system gives it.
    if (owner) {
        const QRect area = owner->window()->geometry();
        move(area.center() - rect().center());
    }
}

void Form_Message::resizeEvent(QResizeEvent*) {
    // The inner panel is inset by a few pixels on every side, so the white border shows.
    const int inset = 2;
    shp_border->setGeometry(rect());
    // For a 520 by 110 box the panel is 516 by 106 at (2, 2).
    shp_bg->setGeometry(inset, inset, width() - 2 * inset, height() - 2 * inset);
    // The label spans the whole box and, created last, paints above both panels.
    lbl_message->setGeometry(0, 0, width(), height());
}
