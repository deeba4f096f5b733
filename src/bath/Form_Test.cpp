#include "bath/Form_Test.h"

#include "db/UiHelpers.h"
#include "shell/AppContext.h"

#include <QLabel>
#include <QVBoxLayout>

Form_Test::Form_Test(AppContext& ctx, Windows& windows, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_windows(windows) {
    setObjectName(QStringLiteral("Form_Test"));
    setWindowTitle(QStringLiteral("Particle count"));
    setBackColour(this, ctx.palette.clr_DarkBlue);
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("Bath"), this);
    Set_Font(caption, QString(), QStringLiteral("Arial"), 18, true, ctx.palette.clr_White);
    layout->addWidget(caption);
    resize(scaled(640), scaled(800));
}

void Form_Test::Hibernate() {}

void Form_Test::reActivate() {}
