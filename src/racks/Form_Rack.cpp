#include "racks/Form_Rack.h"

#include "db/UiHelpers.h"
#include "shell/AppContext.h"

#include <QLabel>
#include <QVBoxLayout>

Form_Rack::Form_Rack(AppContext& ctx, Windows& windows, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_windows(windows) {
    setObjectName(QStringLiteral("Form_Rack"));
    setWindowTitle(QStringLiteral("Rack"));
    setBackColour(this, ctx.palette.clr_Grey2);
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("Rack"), this);
    Set_Font(caption, QString(), QStringLiteral("Eurostile"), 18, true, ctx.palette.clr_White);
    layout->addWidget(caption);
    resize(scaled(640), scaled(800));
}
