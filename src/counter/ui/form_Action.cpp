#include "counter/ui/form_Action.h"

#include "counter/ui/UiCountProgress.h"
#include "racks/Rack.h"
#include "results/PrtCount.h"
#include "seams/Activity.h"
#include "seams/AppContext.h"
#include "seams/Dialogs.h"
#include "seams/Messages.h"
#include "seams/ui/UiHelpers.h"
#include "settings/LabCode.h"
#include "settings/SoftwareSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>

namespace {

struct Reason {
    const char* action;
    const char* description;
    const char* code;
};
constexpr Reason kReasonRows[form_Action::kReasons] = {
    {"Delete", "Not enough sample to perform PrtCount or PrtFilter ", "NOT_ENOUGH"},
    {"PrtFilter", "Too much water present ", "HIGH_H2O"},
    {"PrtFilter", "Fire Retardant ", "HIGH_H2O"},
    {"PrtFilter", "Sample is too dark ", "TOO_DARK"},
    {"PrtFilter", "Sample is opaque ", "TOO_CLOUDY"},
};

// The run button's three looks, drawn rather than shipped.
QPixmap buttonPicture(const QColor& fill, const QString& text, int width = 200, int height = 70,
                      int pointSize = 16) {
    QPixmap pixmap(scaled(width), scaled(height));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(fill);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawRoundedRect(pixmap.rect().adjusted(2, 2, -2, -2), 12, 12);
    painter.setFont(QFont(QStringLiteral("Arial"), pointSize, QFont::Bold));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
    return pixmap;
}

// The small picture of a removal reason's button: a cross in a rounded box.
QPixmap crossPicture() {
    QPixmap pixmap(scaled(44), scaled(30));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(23, 49, 74));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawRoundedRect(pixmap.rect().adjusted(1, 1, -1, -1), 6, 6);
    const QPointF centre = QRectF(pixmap.rect()).center();
    const qreal arm = pixmap.height() / 5.0;
    painter.setPen(QPen(QColor(233, 176, 25), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
    return pixmap;
}

const Rgb kDilutionOff{158, 158, 158};
const Rgb kDilutionOn{101, 196, 115};

} // namespace

form_Action::form_Action(AppContext& ctx, Rack& rack, PrtCount& prtCount, CounterLink& counterLink,
                         QWidget* owner)
    : QDialog(owner), link(counterLink), progress(ctx.clock()), m_ctx(ctx), m_rack(rack),
      m_prtCount(prtCount) {
    setObjectName(QStringLiteral("form_Action"));
    setWindowTitle(QStringLiteral("Particle count"));
    setModal(true);
    const Palette& p = ctx.palette();

    lbl_Title = new QLabel(this);
    lbl_Title->setObjectName(QStringLiteral("lbl_Title"));
    lbl_labNumber = new QLabel(this);
    lbl_labNumber->setObjectName(QStringLiteral("lbl_labNumber"));
    fra_Flush = new QFrame(this);
    fra_Flush->setObjectName(QStringLiteral("fra_Flush"));
    lbl_Flush = new QLabel(fra_Flush);
    lbl_Flush->setObjectName(QStringLiteral("lbl_Flush"));
    lbl_Flush->setAlignment(Qt::AlignCenter);
    lbl_actionDescription =
        new QLabel(QStringLiteral("I want to remove this sample because....."), this);
    lbl_actionDescription->setObjectName(QStringLiteral("lbl_actionDescription"));

    for (int i = 0; i < kReasons; ++i) {
        lbl_action[i] = new ClickLabel(QString::fromLatin1(kReasonRows[i].action), this);
        lbl_action[i]->setObjectName(QStringLiteral("lbl_action_%1").arg(i));
        lbl_action_desc[i] = new ClickLabel(QString::fromLatin1(kReasonRows[i].description), this);
        lbl_action_desc[i]->setObjectName(QStringLiteral("lbl_action_desc_%1").arg(i));
        lbl_action_desc[i]->tag = QString::fromLatin1(kReasonRows[i].code);
        img_action[i] = new ClickLabel(this);
        img_action[i]->setObjectName(QStringLiteral("img_action_%1").arg(i));
        img_action[i]->setPixmap(crossPicture());
        for (ClickLabel* target : {lbl_action[i], lbl_action_desc[i], img_action[i]})
            connect(target, &ClickLabel::clicked, this, [this, i] { action_Click(i); });
    }
    lbl_remove = new ClickLabel(QStringLiteral("Remove from bath"), this);
    lbl_remove->setObjectName(QStringLiteral("lbl_remove"));
    img_remove = new ClickLabel(this);
    img_remove->setObjectName(QStringLiteral("img_remove"));
    img_remove->setPixmap(buttonPicture(QColor(p.clr_Blue.r, p.clr_Blue.g, p.clr_Blue.b),
                                        QStringLiteral("OUT"), 80, 40, 11));
    connect(lbl_remove, &ClickLabel::clicked, this, &form_Action::remove_Click);
    connect(img_remove, &ClickLabel::clicked, this, &form_Action::remove_Click);

    for (int i = 0; i < 2; ++i) {
        img_sample[i] = new QLabel(this);
        img_sample[i]->setObjectName(QStringLiteral("img_sample_%1").arg(i));
        img_sample[i]->setScaledContents(true);
    }
    shpDilution = new QFrame(this);
    shpDilution->setObjectName(QStringLiteral("shpDilution"));
    lblDilution = new ClickLabel(this);
    lblDilution->setObjectName(QStringLiteral("lblDilution"));
    lblDilution->setAlignment(Qt::AlignCenter);
    connect(lblDilution, &ClickLabel::clicked, this, &form_Action::lblDilution_Click);

    const QPixmap looks[3] = {buttonPicture(QColor(120, 120, 120), QStringLiteral("WAIT")),
                              buttonPicture(QColor(0, 150, 60), QStringLiteral("RUN")),
                              buttonPicture(QColor(200, 30, 30), QStringLiteral("STOP"))};
    const QString tags[3] = {QString(), QStringLiteral("STOP"), QStringLiteral("RUN SAMPLE")};
    for (int i = 0; i < 3; ++i) {
        imgCounter[i] = new ClickLabel(this);
        imgCounter[i]->setObjectName(QStringLiteral("imgCounter_%1").arg(i));
        imgCounter[i]->setPixmap(looks[i]);
        imgCounter[i]->tag = tags[i];
        imgCounter[i]->hide();
    }
    img_RunSample = new ClickLabel(this);
    img_RunSample->setObjectName(QStringLiteral("img_RunSample"));
    img_RunSample->setPixmap(looks[0]);
    connect(img_RunSample, &ClickLabel::clicked, this, &form_Action::img_RunSample_Click);
    img_Close = new ClickLabel(this);
    img_Close->setObjectName(QStringLiteral("img_Close"));
    img_Close->setPixmap(buttonPicture(QColor(23, 49, 74), QStringLiteral("CLOSE")));
    connect(img_Close, &ClickLabel::clicked, this, &form_Action::img_Close_Click);

    fra_Progress = new UiCountProgress(p, this);
    m_progressTimer.setInterval(250);
    connect(&m_progressTimer, &QTimer::timeout, this, &form_Action::refreshProgress);

    connect(&link, &CounterLink::reportReceived, this, &form_Action::onReport);
    connect(&link, &CounterLink::runReady, this, &form_Action::Set_Run_Ready);
    connect(&link, &CounterLink::strayReport, this, [this](const QString& record) {
        (Result_Action == QLatin1String("COUNT") ? Late_Reports : Stray_Reports).append(record);
    });
    connect(&link, &CounterLink::staleReport, this,
            [this](const QString& record) { Stale_Reports.append(record); });
}

form_Action::~form_Action() {
    m_ctx.activity().setState(QStringLiteral("ACTIVE"));
    m_ctx.touch();
}

void form_Action::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    // Every window starts undiluted: what multiplies the counts is what this window shows.
    lblDilution->tag.clear();
    setBackColour(shpDilution, kDilutionOff);
    Set_Font(lblDilution, QStringLiteral("DEFAULT SAMPLING\r\nNO DILUTION"),
             QStringLiteral("Eurostile"), 12, true, m_ctx.palette().clr_White);
    lblDilution->setText(QStringLiteral("DEFAULT SAMPLING\nNO DILUTION"));
    link.Counter_State = QStringLiteral("IDLE");
    resize(scaled(850), height());
    Reset_Interface();
    link.openFor(Setting_Value(m_rack.Settings, QStringLiteral("COMM_PORT")).value_or(QString()));
    link.Counter_Command(QStringLiteral("INITIALIZE"));
}

int form_Action::exec() {
    load();
    return QDialog::exec();
}

bool form_Action::isTaskLayout() const {
    return Lab_Number == QLatin1String("FLUSH") || Lab_Number == QLatin1String("CHECK") ||
           Lab_Number == QLatin1String("SINGLE");
}

void form_Action::Reset_Interface() {
    m_ctx.activity().setState(QStringLiteral("IDLE"));
    const Palette& p = m_ctx.palette();
    setBackColour(this, Rgb{41, 46, 53});
    for (int i = 0; i < kReasons; ++i) {
        Set_Font(lbl_action[i], lbl_action[i]->text().toUpper(), QStringLiteral("Arial"), 8, true,
                 p.clr_White);
        Set_Font(lbl_action_desc[i], lbl_action_desc[i]->text().toUpper(), QStringLiteral("Arial"),
                 8, true, p.clr_White);
    }
    Set_Font(lbl_remove, lbl_remove->text().toUpper(), QStringLiteral("Arial"), 8, true,
             p.clr_White);
    Set_Font(lbl_Title, QStringLiteral("Particle count tasks"), QStringLiteral("Arial"), 14, true,
             p.clr_Gold);
    Set_Font(lbl_labNumber, QStringLiteral("Labnumber : ") + Lab_Number, QStringLiteral("Arial"),
             14, true, p.clr_White);
    lbl_labNumber->setText(QStringLiteral("Labnumber : ") + Lab_Number);
    lbl_labNumber->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Set_Font(lbl_actionDescription, QString(), QStringLiteral("Arial"), 8, true, p.clr_White);
    Set_Run_Ready(true);
    if (isTaskLayout())
        layoutTask();
    else
        layoutSample();
}

void form_Action::Set_Run_Ready(bool ready) {
    // A count halted under way may still come from the counter: RUN waits until it came or
    // the line has been quiet, so that it can never be taken as this window's.
    if (ready && !link.quiet()) {
        ready = false;
        QTimer::singleShot(link.msUntilQuiet() + 50, this, [this] {
            if (img_RunSample->tag.isEmpty() && !isCounting())
                Set_Run_Ready(true);
        });
    }
    const ClickLabel* look = imgCounter[ready ? 1 : 0];
    img_RunSample->setPixmap(look->pixmap());
    img_RunSample->tag = look->tag;
}

void form_Action::layoutTask() {
    for (int i = 0; i < kReasons; ++i) {
        lbl_action[i]->hide();
        lbl_action_desc[i]->hide();
        img_action[i]->hide();
    }
    lbl_actionDescription->hide();
    lbl_remove->hide();
    img_remove->hide();
    const int inner = width();
    lbl_Title->setGeometry(scaled(10), scaled(4), inner / 2, scaled(30));
    lbl_labNumber->setGeometry(inner / 2, scaled(4), inner / 2 - scaled(10), scaled(30));
    fra_Flush->setGeometry(scaled(2), scaled(40), inner - scaled(8), scaled(107));
    setBackColour(fra_Flush, Rgb{41, 46, 53});
    const QString banner = Lab_Number == QLatin1String("CHECK")    ? "Run Process Control Sample"
                           : Lab_Number == QLatin1String("SINGLE") ? "Run single sample"
                                                                   : "Flush required";
    Set_Font(lbl_Flush, banner, QStringLiteral("Arial"), 35, true, m_ctx.palette().clr_White);
    lbl_Flush->setGeometry(0, 0, fra_Flush->width(), fra_Flush->height());
    fra_Flush->show();
    img_sample[0]->hide();
    img_sample[1]->hide();
    shpDilution->hide();
    lblDilution->hide();
    const int buttonHeight = img_RunSample->pixmap().height();
    const int top = fra_Flush->y() + fra_Flush->height() + buttonHeight / 10;
    img_RunSample->setGeometry(scaled(20), top, img_RunSample->pixmap().width(), buttonHeight);
    img_Close->setGeometry(inner - scaled(20) - img_Close->pixmap().width(), top,
                           img_Close->pixmap().width(), buttonHeight);
    const int progressLeft = img_RunSample->geometry().right() + scaled(20);
    fra_Progress->setGeometry(progressLeft, top, img_Close->x() - scaled(20) - progressLeft,
                              buttonHeight);
    setFixedHeight(fra_Flush->y() + fra_Flush->height() + int(1.3 * buttonHeight) + scaled(10));
}

QString form_Action::Sample_Picture_Path(const QString& kind) const {
    static const QRegularExpression labPattern(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    const QString lab = Lab_Number.trimmed();
    if (lab.isEmpty() || !labPattern.match(lab).hasMatch())
        return QString();
    QString prefix;
    if (kind == QLatin1String("BOTTOM"))
        prefix = QStringLiteral("BTM_");
    else if (kind == QLatin1String("COLOR"))
        prefix = QStringLiteral("CLR_");
    else
        return QString();
    const QString share = m_ctx.config().value(QStringLiteral("images.share"));
    if (share.isEmpty())
        return QString();
    return QDir(share).filePath(QStringLiteral("virtual_directories/IMG_SAMPLES/") +
                                QLatin1String(kLaboratoryCode) + QLatin1Char('/') + prefix + lab +
                                QStringLiteral("_01.jpg"));
}

void form_Action::layoutSample() {
    fra_Flush->hide();
    for (int i = 0; i < kReasons; ++i) {
        lbl_action[i]->show();
        lbl_action_desc[i]->show();
        img_action[i]->show();
    }
    lbl_actionDescription->show();
    lbl_remove->show();
    img_remove->show();

    const int inner = width();
    lbl_Title->setGeometry(scaled(10), scaled(4), inner / 2, scaled(30));
    lbl_labNumber->setGeometry(inner / 2, scaled(4), inner / 2 - scaled(10), scaled(30));

    const int pictureWidth = scaled(320);
    const int pictureHeight = scaled(240);
    const int pictureTop = scaled(44);
    bool anyPicture = false;
    const QString paths[2] = {Sample_Picture_Path(QStringLiteral("BOTTOM")),
                              Sample_Picture_Path(QStringLiteral("COLOR"))};
    for (int i = 0; i < 2; ++i) {
        img_sample[i]->clear();
        img_sample[i]->setFrameShape(QFrame::NoFrame);
        img_sample[i]->hide();
        img_sample[i]->setGeometry(scaled(10) + i * (pictureWidth + scaled(10)), pictureTop,
                                   pictureWidth, pictureHeight);
        if (!paths[i].isEmpty() && QFileInfo::exists(paths[i])) {
            Load_Image(img_sample[i], paths[i]);
            img_sample[i]->setFrameShape(QFrame::Box);
            img_sample[i]->show();
            anyPicture = true;
        }
    }
    // The removal reasons stand below the pictures (or in their place when there are none).
    const int reasonsTop = anyPicture ? pictureTop + pictureHeight + scaled(10) : pictureTop;
    lbl_actionDescription->setGeometry(scaled(10), reasonsTop, inner - scaled(20), scaled(20));
    for (int i = 0; i < kReasons; ++i) {
        const int y = reasonsTop + scaled(26) + i * scaled(36);
        img_action[i]->setGeometry(scaled(10), y, scaled(44), scaled(30));
        lbl_action[i]->setGeometry(scaled(62), y, scaled(110), scaled(30));
        lbl_action_desc[i]->setGeometry(scaled(180), y, inner - scaled(190), scaled(30));
    }
    const int removeTop = reasonsTop + scaled(26) + kReasons * scaled(36) + scaled(6);
    img_remove->setGeometry(scaled(10), removeTop, scaled(80), scaled(40));
    lbl_remove->setGeometry(scaled(100), removeTop, scaled(300), scaled(40));

    const int buttonTop = removeTop + scaled(56);
    shpDilution->setGeometry(scaled(10), buttonTop, scaled(220), img_RunSample->pixmap().height());
    lblDilution->setGeometry(shpDilution->geometry());
    shpDilution->show();
    lblDilution->show();
    img_RunSample->setGeometry(scaled(250), buttonTop, img_RunSample->pixmap().width(),
                               img_RunSample->pixmap().height());
    img_Close->setGeometry(inner - scaled(20) - img_Close->pixmap().width(), buttonTop,
                           img_Close->pixmap().width(), img_Close->pixmap().height());
    // The count's progress has a row of its own under the buttons.
    const int progressTop = buttonTop + img_RunSample->pixmap().height() + scaled(8);
    fra_Progress->setGeometry(scaled(10), progressTop, inner - scaled(20), scaled(60));
    setFixedHeight(progressTop + scaled(60) + scaled(10));
}

void form_Action::img_RunSample_Click() {
    if (img_RunSample->tag.isEmpty())
        return;
    m_ctx.touch();
    link.Counter_State = QStringLiteral("COUNTING");
    if (img_RunSample->tag == QLatin1String("RUN SAMPLE")) {
        stopCount();
        return;
    }
    link.COUNTER_START(QStringLiteral("SAMPLE"), QStringLiteral("RUN SAMPLE"));
    img_RunSample->setPixmap(imgCounter[2]->pixmap());
    img_RunSample->tag = imgCounter[2]->tag;
    img_Close->hide();
    progress.start(lastTestDuration);
    refreshProgress();
}

void form_Action::stopCount() {
    link.COUNTER_START(QStringLiteral("SAMPLE"), QStringLiteral("STOP"));
    img_RunSample->setPixmap(imgCounter[1]->pixmap());
    img_RunSample->tag = imgCounter[1]->tag;
    img_Close->show();
    progress.stop();
    refreshProgress();
}

void form_Action::refreshProgress() {
    fra_Progress->draw(progress);
    if (progress.isRunning() && !m_progressTimer.isActive())
        m_progressTimer.start();
    else if (!progress.isRunning())
        m_progressTimer.stop();
}

void form_Action::lblDilution_Click() {
    m_ctx.touch();
    if (!lblDilution->tag.isEmpty()) {
        setBackColour(shpDilution, kDilutionOff);
        lblDilution->tag.clear();
        lblDilution->setText(QStringLiteral("DEFAULT SAMPLING\nNO DILUTION"));
    } else {
        setBackColour(shpDilution, kDilutionOn);
        lblDilution->tag = QStringLiteral("10");
        lblDilution->setText(QStringLiteral("SAMPLE DILUTION\nDILUTION RATIO 1:10"));
    }
}

void form_Action::remove_Click() {
    // A count left running would hand its report to the next sample's window: it is stopped
    // first, and a report the counter sends all the same is a stray.
    if (isCounting())
        stopCount();
    Result_Action = QStringLiteral("REMOVE");
    hide();
    done(QDialog::Accepted);
}

void form_Action::action_Click(int row) {
    if (row < 0 || row >= kReasons)
        return;
    // The count is stopped before the question: a report that arrived under it would be
    // taken as the count and then dropped with the removal.
    if (isCounting())
        stopCount();
    const QString question =
        QStringLiteral("Do you want to perform the following action on the specified sample [") +
        lbl_action[row]->text().trimmed() + QLatin1Char(']');
    if (m_ctx.dialogs().yesNo(question, 0, 0) != AnswerYes)
        return;
    if (m_ctx.debugMode()) {
        Show_Alert(m_ctx, QStringLiteral("Records cannot be updated in DEBUG mode."));
        return;
    }
    if (m_prtCount.Remove_Sample(Lab_Number, lbl_action_desc[row]->tag)) {
        Result_Action = QStringLiteral("REMOVE");
        hide();
        done(QDialog::Accepted);
        Show_Alert(m_ctx, QStringLiteral("Sample was removed"));
    }
}

bool form_Action::isCounting() const {
    return link.Counter_State != QLatin1String("IDLE") ||
           img_RunSample->tag == QLatin1String("RUN SAMPLE") || link.countOpen();
}

void form_Action::reject() {
    img_Close_Click();
}

void form_Action::img_Close_Click() {
    if (isCounting())
        return;
    Result_Action.clear();
    Counter_Data.clear();
    hide();
    done(QDialog::Rejected);
}

void form_Action::onReport() {
    progress.stop();
    refreshProgress();
    Result_Action = link.Result_Action;
    Counter_Data = link.Report_Record;
    hide();
    done(QDialog::Accepted);
}
