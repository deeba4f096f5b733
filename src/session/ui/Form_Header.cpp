/*
 * Form_Header is the frameless top bar: a gradient background, station and user text, a status
 * text, a hidden checks notice and three touch targets. Log-out, runs and checks leave as signals,
 * while the tools' SETTINGS choice and the work instructions are handled here through the context.
 * resizeEvent places the left side from the bar's height and then calls Resize_Panel for the right
 * side. placeCheckNotice depends on both placements and on the current texts, so every text change
 * calls it again.
 */
#include "session/ui/Form_Header.h"

#include "db/Documents.h"
#include "employee/Employee.h"
#include "racks/Rack.h"
#include "seams/AppContext.h"
#include "seams/Dialogs.h"
#include "seams/Messages.h"
#include "seams/ui/UiHelpers.h"
#include "session/WorkInstructions.h"
#include "settings/BenchStation.h"

#include <QGuiApplication>
#include <QScreen>

Form_Header::Form_Header(AppContext& ctx, Employee& employee, Rack& rack,
                         const BenchStation& station, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_employee(employee), m_rack(rack), m_station(station) {
    setObjectName(QStringLiteral("Form_Header"));
    setWindowTitle(QStringLiteral("Orvane"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    const Palette& p = ctx.palette();
    setBackColour(this, p.clr_Navy);
    shp_background = new QWidget(this);
    shp_background->setObjectName(QStringLiteral("shp_background"));
    // The gradient runs navy at the top, grey at 60% and slate at the bottom. Created first, this
    // child sits beneath the siblings made after it.
    shp_background->setStyleSheet(
        QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(%1,%2,%3), "
                       "stop:0.6 rgb(%4,%5,%6), stop:1 rgb(%7,%8,%9));")
            .arg(p.clr_Navy.r)
            .arg(p.clr_Navy.g)
            .arg(p.clr_Navy.b)
            .arg(p.clr_Grey.r)
            .arg(p.clr_Grey.g)
            .arg(p.clr_Grey.b)
            .arg(p.clr_Slate.r)
            .arg(p.clr_Slate.g)
            .arg(p.clr_Slate.b));

    img_qt = new QLabel(this);
    img_qt->setObjectName(QStringLiteral("img_qt"));
    lbl_Station = new QLabel(this);
    lbl_Station->setObjectName(QStringLiteral("lbl_Station"));
    Set_Font(lbl_Station, QString(), QStringLiteral("Arial"), 22, true, p.clr_Gold);
    lbl_UserDesc = new ClickLabel(this);
    lbl_UserDesc->setObjectName(QStringLiteral("lbl_UserDesc"));
    Set_Font(lbl_UserDesc, QString(), QStringLiteral("Arial"), 10, true, p.clr_White);
    lbl_Status = new QLabel(this);
    lbl_Status->setObjectName(QStringLiteral("lbl_Status"));
    Set_Font(lbl_Status, QString(), QStringLiteral("Arial"), 8, true, p.clr_White);
    lbl_Status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbl_CheckNotice = new ClickLabel(this);
    lbl_CheckNotice->setObjectName(QStringLiteral("lbl_CheckNotice"));
    // Read at arm's length: the wait box's text size (the status text's is too small for it).
    Set_Font(lbl_CheckNotice, QString(), QStringLiteral("Arial"), kCheckNoticeFontSize, true,
             p.clr_Gold);
    lbl_CheckNotice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbl_CheckNotice->setWordWrap(true);
    lbl_CheckNotice->hide();
    // Tapping the notice counts as activity and asks for the checks list, as the tools' CHECKS
    // choice does.
    connect(lbl_CheckNotice, &ClickLabel::clicked, this, [this] {
        m_ctx.touch();
        emit checksRequested();
    });

    auto makeTarget = [&](const QString& name, const QString& caption) {
        return makeTouchTarget(this, name, caption, p.clr_White, p.clr_Gold, 10);
    };
    img_Login = makeTarget(QStringLiteral("img_Login"), QStringLiteral("LOG\nOUT"));
    img_config = makeTarget(QStringLiteral("img_config"), QStringLiteral("TOOLS"));
    img_iso = makeTarget(QStringLiteral("img_iso"), QStringLiteral("WORK\nINSTR."));

    connect(img_Login, &ClickLabel::clicked, this, &Form_Header::img_Login_Click);
    // Tapping the user's name does the same as LOG OUT.
    connect(lbl_UserDesc, &ClickLabel::clicked, this, &Form_Header::img_Login_Click);
    connect(img_config, &ClickLabel::clicked, this, &Form_Header::img_config_Click);
    connect(img_iso, &ClickLabel::clicked, this, &Form_Header::img_iso_Click);

    const QScreen* screen = QGuiApplication::primaryScreen();
    // The bar spans the available screen width, or 1280 without a screen, and is 80 design pixels
    // high after scaling.
    const int width = screen ? screen->availableGeometry().width() : 1280;
    resize(width, scaled(80));
    showStation();
    showUser();
}

void Form_Header::showEvent(QShowEvent* event) {
    // The captions are filled when the bar is first shown, after the test window has set the
    // station and test group.
    if (!m_loaded) {
        m_loaded = true;
        showStation();
        showUser();
    }
    QWidget::showEvent(event);
}

void Form_Header::showUser() {
    lbl_UserDesc->setText(m_employee.Full_name);
    placeCheckNotice();
}

void Form_Header::showStation() {
    const QString group = m_station.Test_Group.trimmed();
    const QString tag =
        group.isEmpty() ? QString() : QStringLiteral("[ ") + group + QStringLiteral(" ]");
    lbl_Station->setText(m_employee.Station + QStringLiteral(" STATION ") + tag);
    placeCheckNotice();
}

void Form_Header::img_Login_Click() {
    emit logOutRequested();
}

void Form_Header::img_iso_Click() {
    m_ctx.touch();
    Show_Documents(m_ctx, m_station.Test_Group);
}

void Form_Header::img_config_Click() {
    // A cancelled or blank choice, after trimming, does nothing.
    const QString choice = m_ctx.dialogs().toolbox().trimmed();
    if (choice.isEmpty())
        return;
    if (choice == QLatin1String("SETTINGS")) {
        Show_Message(m_ctx, QStringLiteral("Initializing software settings"));
        const QDateTime start = m_ctx.now();
        m_rack.Load_Software_settings();
        // The box stays up for at least two whole seconds, so the technician sees it.
        while (start.secsTo(m_ctx.now()) < 2)
            m_ctx.dialogs().processEvents();
        Show_Message(m_ctx, QString());
    } else if (choice == QLatin1String("RUN")) {
        emit runRequested(QStringLiteral("SINGLE"));
    } else if (choice == QLatin1String("CHECK")) {
        emit runRequested(QStringLiteral("CHECK"));
    } else if (choice == QLatin1String("CHECKS")) {
        emit checksRequested();
    }
}

void Form_Header::setCheckNotices(const QStringList& messages) {
    // An empty list both hides and clears the notice, so old text cannot reappear on a later show.
    if (messages.isEmpty()) {
        lbl_CheckNotice->hide();
        lbl_CheckNotice->clear();
        return;
    }
    // For example, three messages give "CHECKS: " plus the first message and "  (and 2 more)",
    // while the tooltip lists all three, one per line.
    QString text = QStringLiteral("CHECKS: ") + messages.first();
    if (messages.size() > 1)
        text += QStringLiteral("  (and %1 more)").arg(messages.size() - 1);
    lbl_CheckNotice->setText(text);
    lbl_CheckNotice->setToolTip(messages.join(QLatin1Char('\n')));
    lbl_CheckNotice->show();
}

void Form_Header::Resize_Panel() {
    const int h = height();
    // The square target size is the bar height minus 16, never below 40. An 80-pixel bar gives 64,
    // with 8 pixels between the targets and the edges.
    const int target = std::max(40, h - 16);
    img_iso->setGeometry(width() - target - 8, 8, target, target);
    img_config->setGeometry(img_iso->x() - target - 8, 8, target, target);
    const int statusWidth = width() / 4;
    // The status box is a quarter of the width and ends a tenth of the width left of TOOLS. At
    // width 1280 and target 64, WORK INSTR. sits at x 1208, TOOLS at 1136 and the status box at
    // 688.
    lbl_Status->setGeometry(img_config->x() - width() / 10 - statusWidth, 8, statusWidth, target);
    placeCheckNotice();
}

void Form_Header::placeCheckNotice() {
    // Between the station and user texts and the TOOLS target, the bar's full height, so that
    // a long message wraps instead of being cut.
    const int textEnd =
        lbl_Station->x() +
        std::max(lbl_Station->fontMetrics().horizontalAdvance(lbl_Station->text()),
                 lbl_UserDesc->fontMetrics().horizontalAdvance(lbl_UserDesc->text()));
    const int gap = 16;
    // The notice starts 16 pixels past the longer of the two texts, but never later than a quarter
    // width plus the gap left of TOOLS, so it is always at least a quarter of the width wide. At
    // width 1280 with TOOLS at 1136, it starts at 800 at the latest.
    const int left = std::min(textEnd + gap, img_config->x() - gap - width() / 4);
    lbl_CheckNotice->setGeometry(left, 4, img_config->x() - gap - left, height() - 8);
}

void Form_Header::resizeEvent(QResizeEvent*) {
    const int h = height();
    shp_background->setGeometry(rect());
    const int target = std::max(40, h - 16);
    // LOG OUT is centred vertically at the left. The station text takes the top 60% just right of
    // it, and the user text the lower 40% at the same x, which placeCheckNotice relies on.
    img_Login->setGeometry(8, (h - target) / 2, target, target);
    lbl_Station->setGeometry(img_Login->x() + target + 16, 4, width() / 2, h * 6 / 10);
    lbl_UserDesc->setGeometry(lbl_Station->x(), h * 6 / 10, width() / 3, h * 4 / 10 - 4);
    // Resize_Panel runs last because placeCheckNotice reads the station label's position set
    // above.
    Resize_Panel();
}
