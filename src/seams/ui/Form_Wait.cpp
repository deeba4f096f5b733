/*
 * Builds the wait window and refreshes it from each WaitView: showView sets the text, the seconds
 * and whether Stop waiting is shown, and shows and raises the window when it is hidden. A touch on
 * the button calls the stop callback, which its owner sets; it does nothing while unset.
 */
#include "seams/ui/Form_Wait.h"

#include "seams/AppContext.h"
#include "seams/Dialogs.h"
#include "seams/ui/UiClickLabel.h"
#include "seams/ui/UiHelpers.h"

Form_Wait::Form_Wait(AppContext& ctx, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Form_Wait"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    const Palette& p = ctx.palette();
    shp_border = new QWidget(this);
    shp_border->setObjectName(QStringLiteral("shp_border"));
    setBackColour(shp_border, p.clr_White);
    shp_bg = new QWidget(this);
    shp_bg->setObjectName(QStringLiteral("shp_bg"));
    setBackColour(shp_bg, p.clr_DarkBlue);
    lbl_message = new QLabel(this);
    lbl_message->setObjectName(QStringLiteral("lbl_message"));
    lbl_message->setAlignment(Qt::AlignCenter);
    lbl_message->setTextFormat(Qt::PlainText);
    lbl_message->setWordWrap(true);
    Set_Font(lbl_message, QString(), QStringLiteral("Arial"), 12, true, p.clr_White);
    lbl_seconds = new QLabel(this);
    lbl_seconds->setObjectName(QStringLiteral("lbl_seconds"));
    lbl_seconds->setAlignment(Qt::AlignCenter);
    Set_Font(lbl_seconds, QString(), QStringLiteral("Arial"), 10, true, p.clr_Gold);
    cmd_Stop = makeTouchTarget(this, QStringLiteral("cmd_Stop"), QStringLiteral("STOP WAITING"),
                               p.clr_White, p.clr_Gold, 12, QSize(scaled(180), scaled(44)));
    // Hidden until a view offers stopping.
    cmd_Stop->hide();
    connect(cmd_Stop, &ClickLabel::clicked, this, [this] {
        if (stop)
            stop();
    });
    resize(scaled(560), scaled(170));
    if (owner) {
        const QRect area = owner->window()->geometry();
        move(area.center() - rect().center());
    }
}

void Form_Wait::showView(const WaitView& view) {
    lbl_message->setText(view.what);
    lbl_seconds->setText(QStringLiteral("%1 s").arg(view.seconds));
    cmd_Stop->setVisible(view.stopOffered);
    if (!isVisible()) {
        show();
        raise();
    }
}

void Form_Wait::resizeEvent(QResizeEvent*) {
    const int inset = 2;
    const int pad = scaled(12);
    shp_border->setGeometry(rect());
    shp_bg->setGeometry(inset, inset, width() - 2 * inset, height() - 2 * inset);
    const int buttonHeight = cmd_Stop->minimumHeight();
    // The message fills the top half less padding, the seconds line starts at the middle and the
    // button sits centred above the bottom padding. Taking 560 by 170 with a pad of 12: the
    // message is 536 by 73 at (12, 12) and the seconds line starts at y 85.
    lbl_message->setGeometry(pad, pad, width() - 2 * pad, height() / 2 - pad);
    lbl_seconds->setGeometry(pad, height() / 2, width() - 2 * pad, scaled(22));
    cmd_Stop->setGeometry((width() - cmd_Stop->minimumWidth()) / 2, height() - pad - buttonHeight,
                          cmd_Stop->minimumWidth(), buttonHeight);
}
