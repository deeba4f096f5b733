/*
 * Holds the rack window's widgets. RackTileView paints one position tile itself, with a rounded
 * frame, three texts in fixed boxes and three status pictures, and emits clicked only for a
 * release on something it shows. Form_Rack builds the header, buttons and tile grid and forwards
 * each touch to RackSession. It redraws from the session's fields when rackChanged or
 * controlsChanged arrive, and it is also the session's search display. The first show runs
 * Form_Load, which starts the first navigation; tiles are only ever added or hidden, never
 * removed.
 */
#include "racks/ui/Form_Rack.h"

#include "employee/Employee.h"
#include "racks/Rack.h"
#include "racks/RackSearch.h"
#include "racks/ui/Form_Search.h"
#include "seams/AppContext.h"
#include "seams/ui/UiHelpers.h"
#include "seams/ui/UiInputGuard.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

constexpr int kMinTiles = RackSession::kMinTiles;
// Four columns, so 20 tiles make five rows.
constexpr int kTileColumns = 4;
// The wait before a step to another rack is taken without the search window.
constexpr int kAutomaticChoiceMs = 1000;

} // namespace

RackTileView::RackTileView(QWidget* parent) : QWidget(parent) {
    // The fonts the tile's labels had, from the window's font.
    m_sampleFont = font();
    m_sampleFont.setFamily(QStringLiteral("Eurostile"));
    m_sampleFont.setBold(true);
    m_sampleFont.setPointSize(12);
    m_lineFont = font();
    m_lineFont.setFamily(QStringLiteral("Arial"));
    m_lineFont.setBold(true);
    m_lineFont.setPointSize(9);
}

void RackTileView::setColours(Rgb back, Rgb border) {
    // The first call always paints; later calls repaint only on a change.
    if (m_painted && back == m_back && border == m_border)
        return;
    m_painted = true;
    m_back = back;
    m_border = border;
    update();
}

void RackTileView::setSample(const QString& text, bool shown) {
    if (text == m_sample && shown == m_sampleShown)
        return;
    m_sample = text;
    m_sampleShown = shown;
    // Only the sample box is repainted.
    update(m_sampleRect);
}

void RackTileView::setInfo(const QString& text) {
    if (text == m_info)
        return;
    m_info = text;
    update(m_infoRect);
}

void RackTileView::setResult(const QString& text) {
    if (text == m_result)
        return;
    m_result = text;
    update(m_resultRect);
}

void RackTileView::setTextColours(Rgb sample, Rgb info, Rgb result) {
    if (sample == m_sampleColour && info == m_infoColour && result == m_resultColour)
        return;
    m_sampleColour = sample;
    m_infoColour = info;
    m_resultColour = result;
    update();
}

void RackTileView::setPictures(bool shown, const std::array<QPixmap, 3>& pictures) {
    // A change of the shown flag alone triggers a repaint.
    bool changed = shown != m_picturesShown;
    m_picturesShown = shown;
    for (int i = 0; i < 3; ++i) {
        // A null picture keeps the one set before, so a tile given no pictures only hides what it
        // had.
        if (pictures[i].isNull() || pictures[i].cacheKey() == m_pictures[i].cacheKey())
            continue;
        m_pictures[i] = pictures[i];
        changed = true;
    }
    if (changed)
        update();
}

void RackTileView::resizeEvent(QResizeEvent*) {
    // Where the labels sat: the sample number over the upper half, the two lines under it and
    // the pictures along the bottom.
    const int tileWidth = width();
    const int tileHeight = height();
    // With a height of 90, third is 30. The sample box spans y 2 to 47, info starts at 45 with
    // height 17, result starts at 60 with height 15, and the 13-pixel icons sit at y 75 from x 2,
    // 17 and 32.
    const int third = tileHeight / 3;
    m_sampleRect = QRect(2, 2, tileWidth - 4, third + third / 2);
    m_infoRect = QRect(2, third + third / 2, tileWidth - 4, third / 2 + 2);
    m_resultRect = QRect(2, 2 * third, tileWidth - 4, third / 2);
    // Icons never go below 8 pixels.
    const int icon = std::max(8, third / 2 - 2);
    for (int i = 0; i < 3; ++i)
        m_pictureRects[i] = QRect(2 + i * (icon + 2), tileHeight - icon - 2, icon, icon);
}

bool RackTileView::touches(const QPoint& point) const {
    // The info and result boxes count even when empty; the sample box and the pictures count only
    // when shown.
    if ((m_sampleShown && m_sampleRect.contains(point)) || m_infoRect.contains(point) ||
        m_resultRect.contains(point))
        return true;
    if (m_picturesShown)
        for (const QRect& r : m_pictureRects)
            if (r.contains(point))
                return true;
    return false;
}

void RackTileView::mouseReleaseEvent(QMouseEvent* event) {
    // A release, not a press, makes the click, and only for the left button.
    if (event->button() == Qt::LeftButton && touches(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void RackTileView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A 3-pixel pen on a rect inset by 1.5 keeps the whole border inside the widget.
    painter.setPen(QPen(toQColor(m_border), 3));
    painter.setBrush(toQColor(m_back));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    painter.restore();
    // Each text inside its own box, clipped to it, as its label drew it.
    auto drawText = [&](const QRect& box, const QFont& font, Rgb colour, const QString& text) {
        // A default box, as before any resize, is not valid and draws nothing.
        if (text.isEmpty() || !box.isValid())
            return;
        painter.save();
        painter.setClipRect(box);
        painter.setFont(font);
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, toQColor(colour));
        // The direction comes from the text itself, not from the widget.
        const int flags = Qt::AlignCenter | (text.isRightToLeft() ? Qt::TextForceRightToLeft
                                                                  : Qt::TextForceLeftToRight);
        style()->drawItemText(&painter, box, flags, colours, isEnabled(), text,
                              QPalette::WindowText);
        painter.restore();
    };
    if (m_sampleShown)
        drawText(m_sampleRect, m_sampleFont, m_sampleColour, m_sample);
    drawText(m_infoRect, m_lineFont, m_infoColour, m_info);
    drawText(m_resultRect, m_lineFont, m_resultColour, m_result);
    if (!m_picturesShown)
        return;
    for (int i = 0; i < 3; ++i) {
        if (m_pictures[i].isNull())
            continue;
        painter.save();
        painter.setClipRect(m_pictureRects[i]);
        style()->drawItemPixmap(&painter, m_pictureRects[i], Qt::AlignCenter, m_pictures[i]);
        painter.restore();
    }
}

// state is the session's own RackWindowState, not a copy.
Form_Rack::Form_Rack(AppContext& ctx, RackSession& session, const Rack& rack,
                     const Employee& employee, QWidget* parent)
    : QWidget(parent), state(session.state), m_ctx(ctx), m_session(session), m_rack(rack),
      m_employee(employee) {
    setObjectName(QStringLiteral("Form_Rack"));
    setWindowTitle(QStringLiteral("Rack"));
    const Palette& p = ctx.palette();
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
    // The pointer stays hidden until the session sets pointerShown.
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
    // The index passed on is the session's navigation index: 0 is PREV, 1 is NEXT, 2 is FIND.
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
        // The caption becomes the tag, the word sent to priority_Click and matched by
        // priorityButton.
        button->tag = button->text();
        connect(button, &ClickLabel::clicked, this,
                [this, button] { priority_Click(button->tag); });
    }
    img_save = makeButton(QStringLiteral("img_save"), QStringLiteral("SAVE"));
    connect(img_save, &ClickLabel::clicked, this, &Form_Rack::img_save_Click);
    img_Exit = makeButton(QStringLiteral("img_Exit"), QStringLiteral("EXIT"));
    // The visible EXIT button also goes through lbl_exit_Click, which asks about unsaved edits
    // first.
    connect(img_Exit, &ClickLabel::clicked, this, &Form_Rack::lbl_exit_Click);
    lbl_exit = makeButton(QStringLiteral("lbl_exit"), QStringLiteral("EXIT"));
    // The second EXIT stays hidden in the same place as img_Exit.
    lbl_exit->hide();
    connect(lbl_exit, &ClickLabel::clicked, this, &Form_Rack::lbl_exit_Click);

    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen a 1280×1024 area is assumed, and the window takes at most half the width.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    resize(std::min(area.width() / 2, scaled(640)), area.height() - scaled(100));
    // Twenty tiles exist before any rack is loaded.
    ensureTiles(kMinTiles);

    // The session calls back here for every rack search, so the destructor unregisters this
    // window.
    m_session.setSearchDisplay(this);
    connect(&m_session, &RackSession::rackChanged, this, &Form_Rack::drawRack);
    connect(&m_session, &RackSession::controlsChanged, this, &Form_Rack::drawControls);
    connect(&m_session, &RackSession::positionSelected, this, &Form_Rack::Rack_Pos_Activate);
    connect(&m_session, &RackSession::positionDeselected, this, &Form_Rack::Rack_Pos_DeActivate);
}

Form_Rack::~Form_Rack() {
    // Cleared only when this window is still the session's display.
    if (m_session.searchDisplay() == this)
        m_session.setSearchDisplay(nullptr);
    // Tells the login to forget the search values as the window goes.
    if (RackLogin* login = m_session.login())
        login->Reset_Search_Globals();
}

void Form_Rack::waitForAutomaticChoice(RackSearch&) {
    // The automatic choice happens without the search window ever being seen, and as modally
    // as a shown window: a touch or key meant for another window in the meantime is dropped,
    // not kept for later (a second NEXT would otherwise step on once more).
    const UiInputGuard dropInput(UiInputGuard::Windows::All);
    // The local loop keeps painting and timers running for 1000 ms, and the guard drops input
    // until the function returns.
    QEventLoop loop;
    QTimer::singleShot(kAutomaticChoiceMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void Form_Rack::chooseShown(RackSearch& search) {
    // Modal: returns only when the search window closes, so Get_Racks reads the search result
    // after the choice.
    Form_Search window(m_ctx, search, this);
    window.exec();
}

QString Form_Rack::picture(const QString& name) const {
    // The name is appended to imageFolder() as it is.
    return m_ctx.imageFolder() + name;
}

void Form_Rack::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show loads; a later show leaves the rack as it is.
    if (!m_loaded) {
        m_loaded = true;
        Form_Load();
    }
}

void Form_Rack::Form_Load() {
    // Set here too, so calling Form_Load before the first show keeps that show from loading again.
    m_loaded = true;
    lbl_rackDesc->clear();
    Resize_Rack();
    m_session.Form_Load();
}

void Form_Rack::ensureTiles(int count) {
    // Tiles are only added; a smaller count leaves the extra tiles in place.
    if (tiles.size() >= count)
        return;
    while (tiles.size() < count) {
        const int i = tiles.size();
        RackTile tile;
        tile.shape = new RackTileView(tileArea);
        tile.shape->setObjectName(QStringLiteral("shp_tile_%1").arg(i));
        // Each tile's click carries its own index.
        connect(tile.shape, &RackTileView::clicked, this, [this, i] { lbl_sample_Click(i); });
        // tiles holds a copy sharing the same view pointer, and paintTile works on that copy.
        tiles.append(tile);
        paintTile(i, tile.border, tile.back);
        tile.shape->show();
    }
    Resize_Rack();
}

void Form_Rack::paintTile(int index, Rgb border, Rgb back) {
    RackTile& tile = tiles[index];
    // Colours are kept on the tile so selection and status updates can reuse the border and back.
    tile.border = border;
    tile.back = back;
    tile.shape->setColours(back, border);
}

const QPixmap& Form_Rack::statusPicture(const QString& name) {
    auto it = m_statusPictures.constFind(name);
    if (it == m_statusPictures.constEnd()) {
        // Each name is read once and cached; a failed read caches a null pixmap, which setPictures
        // skips.
        QImageReader reader(picture(name));
        it = m_statusPictures.insert(name, QPixmap::fromImage(reader.read()));
    }
    return *it;
}

void Form_Rack::Resize_Rack() {
    const int count = tiles.size();
    // Rows round up, so 21 tiles make six rows.
    const int rows = (count + kTileColumns - 1) / kTileColumns;
    const int gap = scaled(6);
    const int width = tileArea->width();
    const int height = tileArea->height();
    // Before the area has a size, the layout waits for the next resize.
    if (width <= 0 || height <= 0 || rows == 0)
        return;
    // For example, with an area 640 wide and 600 high, a gap of 6 and 20 tiles, each tile is (640
    // − 30) / 4 = 152 wide and (600 − 36) / 5 = 112 high.
    const int tileWidth = (width - gap * (kTileColumns + 1)) / kTileColumns;
    const int tileHeight = (height - gap * (rows + 1)) / rows;
    for (int i = 0; i < count; ++i) {
        const int column = i % kTileColumns;
        const int row = i / kTileColumns;
        tiles[i].shape->setGeometry(gap + column * (tileWidth + gap),
                                    gap + row * (tileHeight + gap), tileWidth, tileHeight);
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
    // Five equal buttons fit across with four gaps, placed in the order PREV, FIND, NEXT, SAVE,
    // EXIT.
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
    // A button without a place reuses the place of the one before it; drawControls sets place on
    // each listed button.
    for (ClickLabel* button : {img_retest, img_rush, img_urgent, img_critical}) {
        if (button->property("place").isValid())
            place = button->property("place").toInt();
        button->setGeometry(m + (place + 1) * (navWidth + scaled(6)), priorityTop, navWidth,
                            buttonHeight);
    }
    const int tilesTop = priorityTop + buttonHeight + scaled(6);
    // The tiles fill the rest of the window below the buttons.
    tileArea->setGeometry(0, tilesTop, w, height() - tilesTop);
    Resize_Rack();
}

void Form_Rack::Init_Rack_Position(int index) {
    // The tile is created first when the rack has more positions than there are tiles.
    ensureTiles(index + 1);
    RackTile& tile = tiles[index];
    const RackPositions* position = m_rack.Pos(index + 1);
    const Palette& p = m_ctx.palette();
    // value gives an empty Position past the end of the session's list.
    const RackSession::Position shown = m_session.positions.value(index);
    const QString& status = shown.status;
    // The leading line break puts the number lower in its box; a position without a status shows
    // no number.
    tile.shape->setSample(QStringLiteral("\n") + shown.sampleNumber, !status.isEmpty());
    if (status.isEmpty()) {
        tile.shape->setInfo(QString());
        tile.shape->setResult(QString());
    }
    // Any selected position on the rack counts, not only this one.
    const bool selected = state.Selected_Pos >= 0;
    // Unchanged means Status still equals Init_Status; a DONE tile then gets the dark border while
    // a position is selected.
    const bool unchanged = position && position->Status == position->Init_Status;
    const TileColours colours = tileColours(status, position ? position->Priority : QString(),
                                            position ? position->Run_No : 0, selected, unchanged);
    paintTile(index, colours.border, colours.back);
    if (status == QLatin1String("DONE")) {
        // A finished sample's texts take the border colour.
        tile.shape->setTextColours(colours.border, colours.border, colours.border);
    } else {
        tile.shape->setTextColours(p.clr_White, p.clr_Gold, p.clr_White);
        // Only a position with a sample shows its target weight.
        if (position && !status.isEmpty())
            tile.shape->setInfo(position->TargetWeight);
    }
    // The result reads, for example, "RUSH  run 2".
    if (position && !status.isEmpty())
        tile.shape->setResult(position->Priority + QStringLiteral("  run ") +
                              QString::number(position->Run_No));
    const QString station = m_employee.Station;
    const bool screening =
        station == QLatin1String("SCREEN") || station == QLatin1String("SCREENING");
    const QString word =
        status == QLatin1String("DONE") ? QStringLiteral("done") : QStringLiteral("ready");
    std::array<QPixmap, 3> pictures;
    if (screening) {
        // A screening station picks, for example, "cs_s_done.jpg" for a DONE position and
        // "cs_s_ready.jpg" otherwise.
        const char* const prefixes[3] = {"cs_s_", "cs_w_", "cs_p_"};
        for (int i = 0; i < 3; ++i)
            pictures[i] = statusPicture(QString::fromLatin1(prefixes[i]) + word + ".jpg");
    }
    // Other stations pass null pictures, which keep any earlier ones but hidden.
    tile.shape->setPictures(screening && !status.isEmpty(), pictures);
}

void Form_Rack::drawRack() {
    const Rack& rack = m_rack;
    lbl_rackDesc->setText(rackHeaderText(rack.Rack_Desc));
    // The full description stays readable as the tooltip when the header cuts it.
    lbl_rackDesc->setToolTip(rack.Rack_Desc);
    const int count = m_session.shownPositions;
    ensureTiles(count);
    for (int i = 0; i < tiles.size(); ++i) {
        // Tiles past the shown count are hidden, not removed.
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
    // Refresh_Priority keeps only these four words, so drawControls finds a button for each listed
    // priority.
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
    // The priority buttons are rebuilt only when the list changed: all are hidden, the listed ones
    // are shown in order with their place, and the row is laid out again.
    if (m_drawnPriorities != m_session.priorities) {
        m_drawnPriorities = m_session.priorities;
        for (ClickLabel* button : {img_retest, img_rush, img_urgent, img_critical})
            button->hide();
        int place = 0;
        for (const QString& priority : m_session.priorities) {
            ClickLabel* button = priorityButton(priority);
            button->setProperty("place", place++);
            // The image is named from the priority, for example "bttn_RUSH_off.gif".
            Load_Image(button, picture(QStringLiteral("bttn_") + priority + "_off.gif"));
            button->show();
        }
        // Lays the buttons out at their new places.
        resizeEvent(nullptr);
    }
    // Images are swapped only when the active priority changes. The pressed button gets its _on
    // picture and the one pressed before gets its _off picture; the pressed button's border turns
    // gold and the others light blue.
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
        // A saveState of "idle" or "on" picks bttn_save_idle.jpg or bttn_save_on.jpg.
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
    // The back is remembered so deselection can restore it; only one tile holds it, since the
    // session deselects before it selects.
    m_selectedBack = tile.back;
    // A white back with dark grey texts marks the selected tile.
    paintTile(index, tile.border, Rgb{255, 255, 255});
    tile.shape->setTextColours(Rgb{74, 80, 85}, Rgb{74, 80, 85}, Rgb{74, 80, 85});
}

void Form_Rack::Rack_Pos_DeActivate(int index) {
    // -1, sent when nothing was selected, is ignored.
    if (index < 0 || index >= tiles.size())
        return;
    RackTile& tile = tiles[index];
    paintTile(index, tile.border, m_selectedBack);
    // The text colours go back to white, gold and white.
    tile.shape->setTextColours(Rgb{255, 255, 255}, Rgb{233, 176, 25}, Rgb{255, 255, 255});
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
    // Only the selected tile's border changes; its back stays as painted.
    const int index = state.Selected_Pos;
    if (index < 0 || index >= tiles.size())
        return;
    const RackTile& tile = tiles[index];
    const bool complete = m_session.selectedComplete();
    const RackPositions* position = m_rack.Pos(index + 1);
    // A complete test set paints the DONE border, grey because unchanged is false; otherwise the
    // colours follow the live Status, not Init_Status.
    const TileColours colours =
        complete ? tileColours(QStringLiteral("DONE"), QString(), 1, true, false)
                 : tileColours(position ? position->Status : QString(),
                               position ? position->Priority : QString(),
                               position ? position->Run_No : 0, true,
                               position && position->Status == position->Init_Status);
    paintTile(index, colours.border, tile.back);
}
