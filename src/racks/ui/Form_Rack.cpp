#include "racks/ui/Form_Rack.h"

#include "racks/Rack.h"
#include "racks/RackSearch.h"
#include "racks/ui/Form_Search.h"
#include "shell/AppContext.h"
#include "shell/Employee.h"
#include "shell/ui/UiHelpers.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

constexpr int kMinTiles = RackSession::kMinTiles;
constexpr int kTileColumns = 4;
// The wait before a step to another rack is taken without the search window.
constexpr int kAutomaticChoiceMs = 1000;

void setTextColour(QLabel* label, Rgb colour) {
    const QColor wanted = toQColor(colour);
    if (label->palette().color(QPalette::WindowText) == wanted)
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, wanted);
    label->setPalette(palette);
}

// Swallows every user input event of the application while installed.
class DropUserInput : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
        }
    }
};

// A tile's shape: a rounded box with a 3-pixel border, painted directly. A style sheet per
// tile made every tile re-polish itself and its six labels whenever its colours changed.
class TileFrame : public QFrame {
public:
    using QFrame::QFrame;
    void setColours(Rgb back, Rgb border) {
        if (m_painted && back == m_back && border == m_border)
            return;
        m_painted = true;
        m_back = back;
        m_border = border;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(toQColor(m_border), 3));
        painter.setBrush(toQColor(m_back));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    }

private:
    bool m_painted = false;
    Rgb m_back;
    Rgb m_border;
};

} // namespace

Form_Rack::Form_Rack(AppContext& ctx, QWidget* parent)
    : QWidget(parent), state(ctx.rackSession().state), m_ctx(ctx), m_session(ctx.rackSession()) {
    setObjectName(QStringLiteral("Form_Rack"));
    setWindowTitle(QStringLiteral("Rack"));
    const Palette& p = ctx.palette;
    setBackColour(this, p.clr_Grey2);

    shp_header = new QFrame(this);
    shp_header->setObjectName(QStringLiteral("shp_header"));
    shp_header->setProperty("Tag", QStringLiteral("RACK"));
    shp_header->setStyleSheet(QStringLiteral("QFrame#shp_header { background: rgb(91,101,110); "
                                             "border: 2px solid rgb(71,80,91); }"));
    lbl_rackDesc = new QLabel(this);
    lbl_rackDesc->setObjectName(QStringLiteral("lbl_rackDesc"));
    lbl_RackDate = new QLabel(this);
    lbl_RackDate->setObjectName(QStringLiteral("lbl_RackDate"));
    lbl_RackStatus = new QLabel(this);
    lbl_RackStatus->setObjectName(QStringLiteral("lbl_RackStatus"));
    lbl_RackStatus->setWordWrap(true);
    img_ptr = new QLabel(QStringLiteral("▶"), this);
    img_ptr->setObjectName(QStringLiteral("img_ptr"));
    img_ptr->hide();
    lbl_ActiveWo = new QLabel(this);
    lbl_ActiveWo->setObjectName(QStringLiteral("lbl_ActiveWo"));
    lbl_ActiveWo->hide();
    Set_Font(lbl_rackDesc, QString(), QStringLiteral("Eurostile"), 24, true, p.clr_Gold);
    Set_Font(lbl_RackDate, QString(), QStringLiteral("Eurostile"), 11, true, p.clr_White);
    Set_Font(lbl_RackStatus, QString(), QStringLiteral("Eurostile"), 11, true, p.clr_White);
    Set_Font(img_ptr, QString(), QStringLiteral("Arial"), 18, true, p.clr_Gold);

    tileArea = new QWidget(this);
    tileArea->setObjectName(QStringLiteral("tileArea"));

    auto makeButton = [this, &p](const QString& name, const QString& caption) {
        return makeTouchTarget(this, name, caption, p.clr_White, p.clr_LightBlue, 11);
    };
    const char* navTags[3] = {"PREV", "NEXT", "FIND"};
    for (int i = 0; i < 3; ++i) {
        bttn_Nav[i] =
            makeButton(QStringLiteral("bttn_Nav_%1").arg(i), QString::fromLatin1(navTags[i]));
        bttn_Nav[i]->tag = QString::fromLatin1(navTags[i]);
        connect(bttn_Nav[i], &ClickLabel::clicked, this, [this, i] { bttn_Nav_Click(i); });
    }
    img_Priority = makeButton(QStringLiteral("img_Priority"), QStringLiteral("ALL"));
    connect(img_Priority, &ClickLabel::clicked, this, &Form_Rack::img_Priority_Click);
    img_retest = makeButton(QStringLiteral("img_retest"), QStringLiteral("RETEST"));
    img_rush = makeButton(QStringLiteral("img_rush"), QStringLiteral("RUSH"));
    img_urgent = makeButton(QStringLiteral("img_urgent"), QStringLiteral("URGENT"));
    img_critical = makeButton(QStringLiteral("img_critical"), QStringLiteral("CRITICAL"));
    for (ClickLabel* button : {img_retest, img_rush, img_urgent, img_critical}) {
        button->tag = button->text();
        connect(button, &ClickLabel::clicked, this,
                [this, button] { priority_Click(button->tag); });
    }
    img_save = makeButton(QStringLiteral("img_save"), QStringLiteral("SAVE"));
    connect(img_save, &ClickLabel::clicked, this, &Form_Rack::img_save_Click);
    img_Exit = makeButton(QStringLiteral("img_Exit"), QStringLiteral("EXIT"));
    connect(img_Exit, &ClickLabel::clicked, this, &Form_Rack::lbl_exit_Click);
    lbl_exit = makeButton(QStringLiteral("lbl_exit"), QStringLiteral("EXIT"));
    lbl_exit->hide();
    connect(lbl_exit, &ClickLabel::clicked, this, &Form_Rack::lbl_exit_Click);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    resize(std::min(area.width() / 2, scaled(640)), area.height() - scaled(100));
    ensureTiles(kMinTiles);

    m_session.setSearchDisplay(this);
    connect(&m_session, &RackSession::rackChanged, this, &Form_Rack::drawRack);
    connect(&m_session, &RackSession::controlsChanged, this, &Form_Rack::drawControls);
    connect(&m_session, &RackSession::positionSelected, this, &Form_Rack::Rack_Pos_Activate);
    connect(&m_session, &RackSession::positionDeselected, this, &Form_Rack::Rack_Pos_DeActivate);
}

Form_Rack::~Form_Rack() {
    if (m_session.searchDisplay() == this)
        m_session.setSearchDisplay(nullptr);
    m_session.login().Reset_Search_Globals();
}

void Form_Rack::waitForAutomaticChoice(RackSearch&) {
    // The automatic choice happens without the search window ever being seen, and as modally
    // as a shown window: a touch or key meant for another window in the meantime is dropped,
    // not kept for later (a second NEXT would otherwise step on once more).
    DropUserInput dropInput;
    qApp->installEventFilter(&dropInput);
    QEventLoop loop;
    QTimer::singleShot(kAutomaticChoiceMs, &loop, &QEventLoop::quit);
    loop.exec();
    qApp->removeEventFilter(&dropInput);
}

void Form_Rack::chooseShown(RackSearch& search) {
    Form_Search window(m_ctx, search, this);
    window.exec();
}

QString Form_Rack::picture(const QString& name) const {
    return m_ctx.Image_Folder + name;
}

void Form_Rack::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_loaded) {
        m_loaded = true;
        Form_Load();
    }
}

void Form_Rack::Form_Load() {
    m_loaded = true;
    lbl_rackDesc->clear();
    Resize_Rack();
    m_session.Form_Load();
}

void Form_Rack::ensureTiles(int count) {
    const Palette& p = m_ctx.palette;
    if (tiles.size() >= count)
        return;
    while (tiles.size() < count) {
        const int i = tiles.size();
        RackTile tile;
        tile.shape = new TileFrame(tileArea);
        tile.shape->setObjectName(QStringLiteral("shp_tile_%1").arg(i));
        auto makeLabel = [&](const QString& name) {
            auto* label = new ClickLabel(tile.shape);
            label->setObjectName(name.arg(i));
            label->setAlignment(Qt::AlignCenter);
            connect(label, &ClickLabel::clicked, this, [this, i] { lbl_sample_Click(i); });
            return label;
        };
        tile.lbl_sample = makeLabel(QStringLiteral("lbl_sample_%1"));
        tile.lbl_Info = makeLabel(QStringLiteral("lbl_Info_%1"));
        tile.lbl_Result = makeLabel(QStringLiteral("lbl_Result_%1"));
        tile.img_sample_status_screen = makeLabel(QStringLiteral("img_sample_status_screen_%1"));
        tile.img_sample_status_water = makeLabel(QStringLiteral("img_sample_status_water_%1"));
        tile.img_sample_status_picture = makeLabel(QStringLiteral("img_sample_status_picture_%1"));
        Set_Font(tile.lbl_sample, QString(), QStringLiteral("Eurostile"), 12, true, p.clr_White);
        Set_Font(tile.lbl_Info, QString(), QStringLiteral("Arial"), 9, true, p.clr_Gold);
        Set_Font(tile.lbl_Result, QString(), QStringLiteral("Arial"), 9, true, p.clr_White);
        for (ClickLabel* status : {tile.img_sample_status_screen, tile.img_sample_status_water,
                                   tile.img_sample_status_picture})
            status->hide();
        tiles.append(tile);
        paintTile(i, tile.border, tile.back);
        tile.shape->show();
    }
    Resize_Rack();
}

void Form_Rack::paintTile(int index, Rgb border, Rgb back) {
    RackTile& tile = tiles[index];
    tile.border = border;
    tile.back = back;
    static_cast<TileFrame*>(tile.shape)->setColours(back, border);
}

void Form_Rack::Resize_Rack() {
    const int count = tiles.size();
    const int rows = (count + kTileColumns - 1) / kTileColumns;
    const int gap = scaled(6);
    const int width = tileArea->width();
    const int height = tileArea->height();
    if (width <= 0 || height <= 0 || rows == 0)
        return;
    const int tileWidth = (width - gap * (kTileColumns + 1)) / kTileColumns;
    const int tileHeight = (height - gap * (rows + 1)) / rows;
    for (int i = 0; i < count; ++i) {
        RackTile& tile = tiles[i];
        const int column = i % kTileColumns;
        const int row = i / kTileColumns;
        tile.shape->setGeometry(gap + column * (tileWidth + gap), gap + row * (tileHeight + gap),
                                tileWidth, tileHeight);
        const int third = tileHeight / 3;
        tile.lbl_sample->setGeometry(2, 2, tileWidth - 4, third + third / 2);
        tile.lbl_Info->setGeometry(2, third + third / 2, tileWidth - 4, third / 2 + 2);
        tile.lbl_Result->setGeometry(2, 2 * third, tileWidth - 4, third / 2);
        const int icon = std::max(8, third / 2 - 2);
        tile.img_sample_status_screen->setGeometry(2, tileHeight - icon - 2, icon, icon);
        tile.img_sample_status_water->setGeometry(4 + icon, tileHeight - icon - 2, icon, icon);
        tile.img_sample_status_picture->setGeometry(6 + 2 * icon, tileHeight - icon - 2, icon,
                                                    icon);
    }
}

void Form_Rack::resizeEvent(QResizeEvent*) {
    const int w = width();
    const int m = scaled(8);
    shp_header->setGeometry(m, m, w - 2 * m, scaled(96));
    img_ptr->setGeometry(2 * m, m + scaled(8), scaled(24), scaled(40));
    lbl_rackDesc->setGeometry(2 * m + scaled(26), m + scaled(4), w - scaled(200), scaled(48));
    lbl_RackDate->setGeometry(2 * m, m + scaled(52), w / 2, scaled(20));
    lbl_RackStatus->setGeometry(w / 2, m + scaled(52), w / 2 - 2 * m, scaled(40));
    const int buttonHeight = scaled(48);
    const int navTop = m + scaled(104);
    const int navWidth = (w - 2 * m - 4 * scaled(6)) / 5;
    bttn_Nav[0]->setGeometry(m, navTop, navWidth, buttonHeight);
    bttn_Nav[2]->setGeometry(m + navWidth + scaled(6), navTop, navWidth, buttonHeight);
    bttn_Nav[1]->setGeometry(m + 2 * (navWidth + scaled(6)), navTop, navWidth, buttonHeight);
    img_save->setGeometry(m + 3 * (navWidth + scaled(6)), navTop, navWidth, buttonHeight);
    img_Exit->setGeometry(m + 4 * (navWidth + scaled(6)), navTop, navWidth, buttonHeight);
    lbl_exit->setGeometry(img_Exit->geometry());
    const int priorityTop = navTop + buttonHeight + scaled(6);
    img_Priority->setGeometry(m, priorityTop, navWidth, buttonHeight);
    // The four priority buttons take the next free places to the right, in the LIMS's order.
    int place = 0;
    for (ClickLabel* button : {img_retest, img_rush, img_urgent, img_critical}) {
        if (button->property("place").isValid())
            place = button->property("place").toInt();
        button->setGeometry(m + (place + 1) * (navWidth + scaled(6)), priorityTop, navWidth,
                            buttonHeight);
    }
    const int tilesTop = priorityTop + buttonHeight + scaled(6);
    tileArea->setGeometry(0, tilesTop, w, height() - tilesTop);
    Resize_Rack();
}

void Form_Rack::Init_Rack_Position(int index) {
    ensureTiles(index + 1);
    RackTile& tile = tiles[index];
    const RackPositions* position = m_ctx.rack().Pos(index + 1);
    const Palette& p = m_ctx.palette;
    const RackSession::Position shown = m_session.positions.value(index);
    const QString& status = shown.status;
    tile.lbl_sample->setText(QStringLiteral("\n") + shown.sampleNumber);
    tile.lbl_sample->setVisible(!status.isEmpty());
    if (status.isEmpty()) {
        tile.lbl_Info->clear();
        tile.lbl_Result->clear();
    }
    const bool selected = state.Selected_Pos >= 0;
    const bool unchanged = position && position->Status == position->Init_Status;
    const TileColours colours = tileColours(status, position ? position->Priority : QString(),
                                            position ? position->Run_No : 0, selected, unchanged);
    paintTile(index, colours.border, colours.back);
    if (status == QLatin1String("DONE")) {
        for (QLabel* label :
             {static_cast<QLabel*>(tile.lbl_sample), static_cast<QLabel*>(tile.lbl_Info),
              static_cast<QLabel*>(tile.lbl_Result)})
            setTextColour(label, colours.border);
    } else {
        setTextColour(tile.lbl_sample, p.clr_White);
        setTextColour(tile.lbl_Result, p.clr_White);
        setTextColour(tile.lbl_Info, p.clr_Gold);
        if (position && !status.isEmpty())
            tile.lbl_Info->setText(position->TargetWeight);
    }
    if (position && !status.isEmpty())
        tile.lbl_Result->setText(position->Priority + QStringLiteral("  run ") +
                                 QString::number(position->Run_No));
    const QString station = m_ctx.employee().Station;
    const bool screening =
        station == QLatin1String("SCREEN") || station == QLatin1String("SCREENING");
    const QString word =
        status == QLatin1String("DONE") ? QStringLiteral("done") : QStringLiteral("ready");
    const std::pair<ClickLabel*, const char*> pictures[3] = {
        {tile.img_sample_status_screen, "cs_s_"},
        {tile.img_sample_status_water, "cs_w_"},
        {tile.img_sample_status_picture, "cs_p_"}};
    for (const auto& [label, prefix] : pictures) {
        label->setVisible(screening && !status.isEmpty());
        if (screening)
            Load_Image(label, picture(QString::fromLatin1(prefix) + word + ".jpg"));
    }
}

void Form_Rack::drawRack() {
    const Rack& rack = m_ctx.rack();
    lbl_rackDesc->setText(rackHeaderText(rack.Rack_Desc));
    lbl_rackDesc->setToolTip(rack.Rack_Desc);
    const int count = m_session.shownPositions;
    ensureTiles(count);
    for (int i = 0; i < tiles.size(); ++i) {
        tiles[i].shape->setVisible(i < count);
        if (i < count)
            Init_Rack_Position(i);
    }
    Resize_Rack();
}

ClickLabel* Form_Rack::priorityButton(const QString& priority) const {
    const QString word = priority.trimmed().toUpper();
    if (word == QLatin1String("RETEST"))
        return img_retest;
    if (word == QLatin1String("RUSH"))
        return img_rush;
    if (word == QLatin1String("URGENT"))
        return img_urgent;
    if (word == QLatin1String("CRITICAL"))
        return img_critical;
    return nullptr;
}

ClickLabel* Form_Rack::activePriorityButton() const {
    return priorityButton(m_session.activePriority);
}

void Form_Rack::drawControls() {
    lbl_RackDate->setText(m_session.rackDate);
    lbl_RackStatus->setText(m_session.rackStatus);
    img_ptr->setVisible(m_session.pointerShown);
    for (int i = 0; i < 3; ++i)
        bttn_Nav[i]->setVisible(m_session.navShown[i]);
    img_Priority->setVisible(m_session.priorityShown);
    if (m_drawnPriorities != m_session.priorities) {
        m_drawnPriorities = m_session.priorities;
        for (ClickLabel* button : {img_retest, img_rush, img_urgent, img_critical})
            button->hide();
        int place = 0;
        for (const QString& priority : m_session.priorities) {
            ClickLabel* button = priorityButton(priority);
            button->setProperty("place", place++);
            Load_Image(button, picture(QStringLiteral("bttn_") + priority + "_off.gif"));
            button->show();
        }
        resizeEvent(nullptr);
    }
    if (m_drawnActive != m_session.activePriority) {
        ClickLabel* pressed = activePriorityButton();
        if (pressed)
            Load_Image(pressed,
                       picture(QStringLiteral("bttn_") + m_session.activePriority + "_on.gif"));
        ClickLabel* before = priorityButton(m_drawnActive);
        if (before && before != pressed)
            Load_Image(before, picture(QStringLiteral("bttn_") + before->tag + "_off.gif"));
        for (ClickLabel* button : {img_retest, img_rush, img_urgent, img_critical})
            button->setStyleSheet(QStringLiteral("border: 2px solid %1; border-radius: 6px;")
                                      .arg(button == pressed ? QStringLiteral("rgb(233,176,25)")
                                                             : QStringLiteral("rgb(130,190,247)")));
        m_drawnActive = m_session.activePriority;
    }
    if (m_drawnSave != m_session.saveState) {
        m_drawnSave = m_session.saveState;
        Load_Image(img_save, picture(QStringLiteral("bttn_save_") + m_drawnSave + ".jpg"));
    }
}

void Form_Rack::bttn_Nav_Click(int Index) {
    m_session.bttn_Nav_Click(Index);
}

void Form_Rack::Rack_Pos_Activate(int index) {
    if (index < 0 || index >= tiles.size())
        return;
    RackTile& tile = tiles[index];
    m_selectedBack = tile.back;
    paintTile(index, tile.border, Rgb{255, 255, 255});
    for (QLabel* label :
         {static_cast<QLabel*>(tile.lbl_sample), static_cast<QLabel*>(tile.lbl_Info),
          static_cast<QLabel*>(tile.lbl_Result)})
        setTextColour(label, Rgb{74, 80, 85});
}

void Form_Rack::Rack_Pos_DeActivate(int index) {
    if (index < 0 || index >= tiles.size())
        return;
    RackTile& tile = tiles[index];
    paintTile(index, tile.border, m_selectedBack);
    setTextColour(tile.lbl_sample, Rgb{255, 255, 255});
    setTextColour(tile.lbl_Result, Rgb{255, 255, 255});
    setTextColour(tile.lbl_Info, Rgb{233, 176, 25});
}

void Form_Rack::lbl_sample_Click(int index) {
    m_session.lbl_sample_Click(index);
}

void Form_Rack::priority_Click(const QString& priority) {
    m_session.priority_Click(priority);
}

void Form_Rack::img_Priority_Click() {
    m_session.img_Priority_Click();
}

void Form_Rack::img_save_Click() {
    m_session.img_save_Click();
}

void Form_Rack::lbl_exit_Click() {
    m_session.lbl_exit_Click();
}

void Form_Rack::lbl_status_update() {
    const int index = state.Selected_Pos;
    if (index < 0 || index >= tiles.size())
        return;
    const RackTile& tile = tiles[index];
    const bool complete = m_session.selectedComplete();
    const RackPositions* position = m_ctx.rack().Pos(index + 1);
    const TileColours colours =
        complete ? tileColours(QStringLiteral("DONE"), QString(), 1, true, false)
                 : tileColours(position ? position->Status : QString(),
                               position ? position->Priority : QString(),
                               position ? position->Run_No : 0, true,
                               position && position->Status == position->Init_Status);
    paintTile(index, colours.border, tile.back);
}
