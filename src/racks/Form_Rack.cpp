/*
 * Drives the rack window: a header, a row of navigation, save and exit buttons, a row of priority
 * filters and a four-column grid with one tile per rack position. On the first show Form_Load goes
 * through bttn_Nav_Click. That releases the current rack with PUT and asks about unsaved results;
 * then Get_Racks runs Form_Search, loads the chosen rack, acquires it with GET and redraws each
 * tile through Init_Rack_Position. Touching a tile hands its sample to Form_Test and highlights
 * it. The shared state object carries the selected position, the edited sample, the saved flag and
 * the priority filter between these steps.
 */
#include "racks/Form_Rack.h"

#include "bath/Form_Test.h"
#include "db/UiHelpers.h"
#include "racks/Form_Search.h"
#include "racks/Rack.h"
#include "shell/AppContext.h"
#include "shell/Dialogs.h"
#include "shell/Employee.h"
#include "shell/Form_Login.h"
#include "shell/Messages.h"
#include "shell/UiWindows.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace {

// The grid shows at least this many tiles, even when a rack has fewer positions or none is loaded.
constexpr int kMinTiles = 20;
// Tiles per row; Resize_Rack rounds the row count up from this.
constexpr int kTileColumns = 4;
const char* const kPriorities[4] = {"RETEST", "RUSH", "URGENT", "CRITICAL"};

// Skips setPalette when the label already shows the wanted colour, so refreshing unchanged tiles
// leaves their labels alone.
void setTextColour(QLabel* label, Rgb colour) {
    const QColor wanted = toQColor(colour);
    if (label->palette().color(QPalette::WindowText) == wanted)
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, wanted);
    label->setPalette(palette);
}

// A tile's shape: a rounded box with a 3-pixel border, painted directly. A style sheet per
// tile made every tile re-polish itself and its six labels whenever its colours changed.
class TileFrame : public QFrame {
public:
    using QFrame::QFrame;
    // m_painted makes the first call store and repaint even if the colours equal the
    // default-constructed ones; after that, equal colours cause no update.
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
        // The rectangle is inset by half the 3-pixel pen so the whole border lies inside the
        // widget; corners have a 6-pixel radius.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    }

private:
    bool m_painted = false;
    Rgb m_back;
    Rgb m_border;
};

} // namespace

// Builds every widget and the first 20 tiles and sizes the window; no rack data is read here, that
// waits for Form_Load on the first show.
Form_Rack::Form_Rack(AppContext& ctx, Windows& windows, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_windows(windows) {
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
    // Each navigation button's tag is the action Get_Racks passes to Form_Search: index 0 is PREV,
    // 1 NEXT, 2 FIND.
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
    // Each priority button keeps its caption as tag; priority_Click uses it to query samples and
    // to name the button's pictures.
    for (ClickLabel* button : {img_retest, img_rush, img_urgent, img_critical}) {
        button->tag = button->text();
        connect(button, &ClickLabel::clicked, this,
                [this, button] { priority_Click(button->tag); });
    }
    img_save = makeButton(QStringLiteral("img_save"), QStringLiteral("SAVE"));
    connect(img_save, &ClickLabel::clicked, this, &Form_Rack::img_save_Click);
    img_Exit = makeButton(QStringLiteral("img_Exit"), QStringLiteral("EXIT"));
    connect(img_Exit, &ClickLabel::clicked, this, &Form_Rack::lbl_exit_Click);
    // A hidden second exit that resizeEvent places over img_Exit; both go through lbl_exit_Click,
    // which asks about unsaved results first.
    lbl_exit = makeButton(QStringLiteral("lbl_exit"), QStringLiteral("EXIT"));
    lbl_exit->hide();
    connect(lbl_exit, &ClickLabel::clicked, this, &Form_Rack::lbl_exit_Click);

    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen a 1280x1024 area is assumed; the window then takes min(640,
    // scaled(640)) in width and 1024 - scaled(100) in height.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    resize(std::min(area.width() / 2, scaled(640)), area.height() - scaled(100));
    ensureTiles(kMinTiles);
}

// Resets the login window's search globals, when a login window exists, as the rack window goes
// away.
Form_Rack::~Form_Rack() {
    if (m_windows.login)
        m_windows.login->Reset_Search_Globals();
}

QString Form_Rack::picture(const QString& name) const {
    return m_ctx.Image_Folder + name;
}

// m_loaded makes only the first show run Form_Load; later shows just show the window.
void Form_Rack::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_loaded) {
        m_loaded = true;
        Form_Load();
    }
}

void Form_Rack::Form_Load() {
    // Set here too, so a direct call before the first show keeps showEvent from loading a second
    // time.
    m_loaded = true;
    lbl_rackDesc->clear();
    lbl_RackDate->clear();
    lbl_RackStatus->clear();
    state.Priority_Filter.clear();
    // -1 means no tile is selected; Rack_Pos_DeActivate, img_save_Click and lbl_status_update do
    // nothing for it.
    state.Selected_Pos = -1;
    if (m_windows.test) {
        m_windows.test->Init();
        m_windows.test->User_Login();
    }
    Resize_Rack();
    Refresh_Priority();
    // The first rack is fetched as if NEXT were pressed, through the same save question, release
    // and search as a touch.
    bttn_Nav_Click(1);
}

// Only grows the grid: tiles beyond count are kept, and drawRack hides the spare ones. All six
// labels of a new tile open that tile's sample on click, by the index captured at creation.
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
        // The tile is appended before paintTile, which finds it by index; the colours painted are
        // RackTile's defaults.
        tiles.append(tile);
        paintTile(i, tile.border, tile.back);
        tile.shape->show();
    }
    // Returns early while tileArea has no size, as during construction; resizeEvent lays the tiles
    // out later.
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
    // Rounds up: 20 tiles make 5 rows, 22 make 6 with the last row half full.
    const int rows = (count + kTileColumns - 1) / kTileColumns;
    const int gap = scaled(6);
    const int width = tileArea->width();
    const int height = tileArea->height();
    if (width <= 0 || height <= 0 || rows == 0)
        return;
    // Five gaps share a row: with width 400 and gap 6, tileWidth is (400 - 30) / 4 = 92.
    const int tileWidth = (width - gap * (kTileColumns + 1)) / kTileColumns;
    const int tileHeight = (height - gap * (rows + 1)) / rows;
    for (int i = 0; i < count; ++i) {
        RackTile& tile = tiles[i];
        const int column = i % kTileColumns;
        const int row = i / kTileColumns;
        tile.shape->setGeometry(gap + column * (tileWidth + gap), gap + row * (tileHeight + gap),
                                tileWidth, tileHeight);
        // Labels split the tile by thirds: the caption takes the top 1.5 thirds, info starts there
        // for half a third plus 2, the result starts at two thirds; the three status icons sit in
        // a row at the bottom, at least 8 pixels square.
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

// Also called by Refresh_Priority with a null event once the priority buttons have places; the
// event is never read.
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
    // Five equal buttons with four gaps fill a row; on screen the order is PREV, FIND, NEXT, SAVE,
    // EXIT, which is not the array order.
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
    // The place property comes from Refresh_Priority; a button without one reuses the previous
    // button's place, starting from 0.
    for (ClickLabel* button : {img_retest, img_rush, img_urgent, img_critical}) {
        if (button->property("place").isValid())
            place = button->property("place").toInt();
        // place + 1 skips the first column, which holds the ALL button.
        button->setGeometry(m + (place + 1) * (navWidth + scaled(6)), priorityTop, navWidth,
                            buttonHeight);
    }
    const int tilesTop = priorityTop + buttonHeight + scaled(6);
    // The tile area takes the rest of the window below the priority row.
    tileArea->setGeometry(0, tilesTop, w, height() - tilesTop);
    Resize_Rack();
}

// Draws tile index from rack position index + 1, as positions count from 1. A saved position shows
// its initial status, any other its current one. An empty status hides the caption and leaves its
// tag empty, so lbl_sample_Click ignores the tile.
void Form_Rack::Init_Rack_Position(int index) {
    ensureTiles(index + 1);
    RackTile& tile = tiles[index];
    const Rack& rack = m_ctx.rack();
    const RackPositions* position = rack.Pos(index + 1);
    const Palette& p = m_ctx.palette;
    const QString status =
        position ? (position->isSaved ? position->Init_Status : position->Status) : QString();
    const QString sampleText = position ? position->Sample_Desc : QString();
    tile.sampleNumber = sampleText;
    // The newline puts the number on the caption's second line, while sampleNumber keeps it bare
    // for openSampleByNumber and lbl_sample_Click.
    tile.lbl_sample->setText(QStringLiteral("\n") + sampleText);
    tile.lbl_sample->tag = status.isEmpty() ? QString() : status;
    tile.lbl_sample->setVisible(!status.isEmpty());
    if (status.isEmpty()) {
        tile.lbl_Info->clear();
        tile.lbl_Result->clear();
    }
    // selected is true when any tile is selected, not only this one; unchanged compares the
    // current status with the initial one.
    const bool selected = state.Selected_Pos >= 0;
    const bool unchanged = position && position->Status == position->Init_Status;
    const TileColours colours = tileColours(status, position ? position->Priority : QString(),
                                            position ? position->Run_No : 0, selected, unchanged);
    paintTile(index, colours.border, colours.back);
    // A DONE tile shows its text in its border colour; others get white and gold text, with the
    // target weight as info when there is a sample.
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
    // Status pictures appear only at the SCREEN and SCREENING stations and only on tiles with a
    // status; their tag, done or ready, is what lbl_status_update reads back. A DONE tile loads
    // cs_s_done.jpg, cs_w_done.jpg and cs_p_done.jpg from the image folder.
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
        if (screening) {
            label->tag = word;
            Load_Image(label, picture(QString::fromLatin1(prefix) + word + ".jpg"));
        }
    }
}

// Shows at least 20 tiles and hides spare ones without deleting them: after a 30-position rack, a
// 10-position rack shows 20 tiles and hides 10.
void Form_Rack::drawRack() {
    const Rack& rack = m_ctx.rack();
    lbl_rackDesc->setText(rackHeaderText(rack.Rack_Desc));
    lbl_rackDesc->setToolTip(rack.Rack_Desc);
    const int count = std::max(kMinTiles, rack.posCount());
    ensureTiles(count);
    for (int i = 0; i < tiles.size(); ++i) {
        tiles[i].shape->setVisible(i < count);
        if (i < count)
            Init_Rack_Position(i);
    }
    Resize_Rack();
}

void Form_Rack::Save_bttn_toggle(bool isOn) {
    img_save->setVisible(isOn);
}

// Maps a priority word to its button, ignoring case and surrounding spaces; any other word gives
// null.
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

// Hides the four priority buttons, then shows one for each recognised PRIORITY row for the test
// group, placed in row order, at most four. Unknown words are skipped and take no place. With no
// test group nothing further happens.
void Form_Rack::Refresh_Priority() {
    for (ClickLabel* button : {img_retest, img_rush, img_urgent, img_critical})
        button->hide();
    if (m_ctx.Test_Group.isEmpty())
        return;
    ResultSet rs = m_ctx.rack().Get_Rack_Priority(QStringLiteral("QTAMIS"), m_ctx.Test_Group);
    if (rs.hasColumns()) {
        img_Priority->show();
        int place = 0;
        for (; !rs.atEnd(); rs.moveNext()) {
            const QString priority = rs.text(QStringLiteral("PRIORITY")).trimmed();
            ClickLabel* button = priorityButton(priority);
            if (!button || place >= 4)
                continue;
            button->setProperty("place", place++);
            Load_Image(button, picture(QStringLiteral("bttn_") + priority + "_off.gif"));
            button->show();
        }
        // Re-runs the layout so the buttons move to their new places.
        resizeEvent(nullptr);
    }
    rs.close();
}

// True means stop, because the user cancelled. With no edited sample, or results already saved,
// nothing is asked; Yes and No both let the caller go on, and neither answer saves anything in
// this method.
bool Form_Rack::Requires_saving() {
    if (state.Edited_Sample.isEmpty() || state.Results_Saved)
        return false;
    const QString previous = m_ctx.statusText();
    const int answer = m_ctx.dialogs().yesNo(QStringLiteral("SAVE EDITED RESULTS?"), 0, 0);
    Show_Message(m_ctx, previous);
    return answer != AnswerYes && answer != AnswerNo;
}

// Runs the search with the navigation button's action, or FIND for an index outside 0..2. Only
// when a rack comes back and a test group is set is the edit state cleared and the rack loaded,
// drawn and acquired; otherwise the screen stays as it was.
void Form_Rack::Get_Racks(int Index, const QString& sRackName) {
    const QString action = Index >= 0 && Index < 3 ? bttn_Nav[Index]->tag : QStringLiteral("FIND");
    Form_Search search(m_ctx, state, this);
    search.Curr_Rack = sRackName;
    search.Search_Action = action;
    search.run();
    const QString selected = search.Sel_Rack;
    Rack& rack = m_ctx.rack();
    if (!m_ctx.Test_Group.isEmpty() && !selected.isEmpty()) {
        state.Results_Saved = false;
        state.Edited_Sample.clear();
        rack.Initialize_pos();
        state.Selected_Pos = -1;
        img_ptr->show();
        state.Rack_List_Index = search.Sel_Index;
        rack.Rack_Desc = selected;
        rack.Rack_Load(rack.Rack_Desc, m_ctx.Test_Group);
        drawRack();
        lbl_RackDate->setText(QLocale().toString(rack.Rack_Date, QLocale::ShortFormat));
        lbl_RackStatus->setText(rack.Rack_Status);
        // Only a rack with an id is acquired; bttn_Nav_Click and img_Exit_Click release it with
        // PUT.
        if (!rack.Rack_id.isEmpty())
            rack.Rack_Status_Update(QStringLiteral("GET"));
        if (m_windows.test)
            m_windows.test->Rack_OnClick();
        Load_Image(img_save, picture(QStringLiteral("bttn_save_idle.jpg")));
        if (search.Found_By_Sample) {
            // FIND stays: the technician may look for the next sample by number at once.
            bttn_Nav[0]->hide();
            bttn_Nav[1]->hide();
            search.Found_By_Sample = false;
            // m_openingFound lets lbl_sample_Click through while the calling bttn_Nav_Click still
            // has m_navigating set.
            m_openingFound = true;
            openSampleByNumber(search.Search_LabNo);
            m_openingFound = false;
        } else {
            const int index = search.Rack_Index;
            const int count = search.Rack_Count;
            // PREV shows only when a rack precedes this one and NEXT only when one follows: index
            // 0 of 3 shows NEXT alone. isVisibleTo is used because the window itself may not be
            // shown yet.
            bttn_Nav[0]->setVisible(count > 1 && index > 0);
            bttn_Nav[1]->setVisible(count > 1 && index < count - 1);
            bttn_Nav[2]->setVisible(bttn_Nav[0]->isVisibleTo(this) ||
                                    bttn_Nav[1]->isVisibleTo(this));
        }
    }
}

// The current rack is released with PUT before the save question; Get_Racks acquires the next one.
void Form_Rack::bttn_Nav_Click(int Index) {
    // A second request while one runs (a double touch on NEXT) would release and load racks
    // twice: it is ignored.
    if (m_navigating)
        return;
    m_navigating = true;
    // Clears m_navigating on every way out of the method, including an exception.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_navigating};
    m_ctx.touch();
    if (m_windows.test)
        m_windows.test->Nav_Start();
    Show_Message(m_ctx, QStringLiteral("RETRIEVING RACK INFORMATION"));
    Rack& rack = m_ctx.rack();
    if (!rack.Rack_id.isEmpty())
        rack.Rack_Status_Update(QStringLiteral("PUT"));
    if (!Requires_saving())
        Get_Racks(Index, QString());
    Show_Message(m_ctx, QString());
    if (m_windows.test)
        m_windows.test->Nav_End();
}

// Keeps the tile's background in m_selectedBack for Rack_Pos_DeActivate, then paints it white with
// dark text and lights the save button. Only one background is remembered, so lbl_sample_Click
// deactivates the old tile first.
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
    Load_Image(img_save, picture(QStringLiteral("bttn_save_on.jpg")));
}

// Restores the background saved at activation and the usual white and gold text; -1 or any other
// out-of-range index does nothing.
void Form_Rack::Rack_Pos_DeActivate(int index) {
    if (index < 0 || index >= tiles.size())
        return;
    RackTile& tile = tiles[index];
    paintTile(index, tile.border, m_selectedBack);
    setTextColour(tile.lbl_sample, Rgb{255, 255, 255});
    setTextColour(tile.lbl_Result, Rgb{255, 255, 255});
    setTextColour(tile.lbl_Info, Rgb{233, 176, 25});
}

// The sample goes to Form_Test; if it is accepted, the position is marked unsaved, the edit state
// records the sample and the tile is highlighted. Otherwise the selection is cleared.
void Form_Rack::lbl_sample_Click(int index) {
    if (index < 0 || index >= tiles.size() || tiles[index].lbl_sample->tag.isEmpty())
        return;
    // During navigation the rack on screen may already be released.
    if (m_navigating && !m_openingFound)
        return;
    m_ctx.touch();
    Rack_Pos_DeActivate(state.Selected_Pos);
    const QString previous =
        Show_Message(m_ctx, m_ctx.employee().Station == QLatin1String("VISUAL")
                                ? QStringLiteral("RETRIEVING SCREEN IMAGES")
                                : QStringLiteral("RETRIEVING SAMPLE TESTING DETAILS"));
    Rack& rack = m_ctx.rack();
    lbl_RackStatus->setText(rack.Rack_Status);
    Form_Test* test = m_windows.test;
    if (test)
        test->Quick_Hide();
    const QString number = tiles[index].sampleNumber;
    state.Sel_Sample = number;
    state.Sel_Sample_Kind = QStringLiteral("SAMPLE");
    const bool accepted =
        test && test->Process_Sample(index, state.Sel_Sample, tiles[index].lbl_sample->tag);
    if (accepted) {
        // Positions are numbered from 1, tiles from 0.
        if (RackPositions* position = rack.Pos(index + 1))
            position->isSaved = false;
        state.Results_Saved = false;
        // Edited_Sample keeps the number from its first zero on: AB0123 gives 0123, and a number
        // without a zero is kept whole.
        const qsizetype zero = number.indexOf(QLatin1Char('0'));
        state.Edited_Sample = zero >= 0 ? number.mid(zero) : number;
        state.Selected_Pos = index;
        Rack_Pos_Activate(index);
        test->Quick_Show(index);
    } else {
        state.Edited_Sample.clear();
        state.Sel_Sample.clear();
        state.Selected_Pos = -1;
    }
    Show_Message(m_ctx, previous);
}

// Opens the first visible tile whose number equals labNumber exactly; if none matches, nothing
// happens.
void Form_Rack::openSampleByNumber(const QString& labNumber) {
    for (int i = 0; i < tiles.size(); ++i) {
        if (tiles[i].shape->isVisibleTo(this) && tiles[i].sampleNumber == labNumber) {
            lbl_sample_Click(i);
            return;
        }
    }
}

// Checks that the priority has samples before filtering; with none an alert is shown and the
// filter and buttons stay as they were. Otherwise the pressed button gets its on picture and a
// gold border, the previous one its off picture, and a FIND search runs with the new filter.
void Form_Rack::priority_Click(const QString& priority) {
    m_ctx.touch();
    ResultSet rs = m_ctx.rack().Get_Samples(m_ctx.Test_Group, priority);
    state.Racks_Found = !rs.atEnd();
    if (!state.Racks_Found) {
        rs.close();
        Show_Alert(m_ctx, QStringLiteral("No records found!"));
        return;
    }
    rs.close();
    ClickLabel* pressed = priorityButton(priority);
    if (pressed)
        Load_Image(pressed, picture(QStringLiteral("bttn_") + priority + "_on.gif"));
    // The tag holds the caption word, so for RUSH the off picture is bttn_RUSH_off.gif.
    if (m_activePriority && m_activePriority != pressed)
        Load_Image(m_activePriority,
                   picture(QStringLiteral("bttn_") + m_activePriority->tag + "_off.gif"));
    for (ClickLabel* button : {img_retest, img_rush, img_urgent, img_critical})
        button->setStyleSheet(QStringLiteral("border: 2px solid %1; border-radius: 6px;")
                                  .arg(button == pressed ? QStringLiteral("rgb(233,176,25)")
                                                         : QStringLiteral("rgb(130,190,247)")));
    m_activePriority = pressed;
    state.Priority_Filter = priority;
    bttn_Nav_Click(2);
}

// Clears the filter and the highlight, reloads the priority buttons, then navigates with PREV,
// index 0.
void Form_Rack::img_Priority_Click() {
    m_ctx.touch();
    if (m_ctx.Test_Group.isEmpty())
        return;
    state.Priority_Filter.clear();
    m_activePriority = nullptr;
    for (ClickLabel* button : {img_retest, img_rush, img_urgent, img_critical})
        button->setStyleSheet(
            QStringLiteral("border: 2px solid rgb(130,190,247); border-radius: 6px;"));
    Refresh_Priority();
    bttn_Nav_Click(0);
}

// Form_Test saves; the save button returns to idle only when it reports all saved, while
// Results_Saved is set either way and keeps Requires_saving from asking.
void Form_Rack::img_save_Click() {
    if (state.Selected_Pos < 0)
        return;
    m_ctx.touch();
    const QString previous = Show_Message(m_ctx, QStringLiteral("SAVING RESULTS"));
    if (m_windows.test) {
        m_windows.test->Save_Results();
        if (m_windows.test->AllSaved())
            Load_Image(img_save, picture(QStringLiteral("bttn_save_idle.jpg")));
    }
    state.Results_Saved = true;
    Show_Message(m_ctx, previous);
}

// Exits only if the user did not cancel the save question.
void Form_Rack::lbl_exit_Click() {
    if (!Requires_saving())
        img_Exit_Click();
}

// Releases the rack with PUT, then asks the login window to end the application; without a login
// window only the release happens.
void Form_Rack::img_Exit_Click() {
    Rack& rack = m_ctx.rack();
    if (!rack.Rack_id.isEmpty())
        rack.Rack_Status_Update(QStringLiteral("PUT"));
    if (m_windows.login)
        m_windows.login->App_Exit();
}

// Returns the window to its empty state: positions cleared, 20 blank tiles, buttons hidden, labels
// cleared and Results_Saved true, so no save question follows.
void Form_Rack::Reset_Interface() {
    m_ctx.rack().Initialize_pos();
    ensureTiles(kMinTiles);
    for (int i = 0; i < tiles.size(); ++i) {
        tiles[i].shape->setVisible(i < kMinTiles);
        if (i < kMinTiles)
            Init_Rack_Position(i);
    }
    for (ClickLabel* button : bttn_Nav)
        button->hide();
    img_Priority->hide();
    for (ClickLabel* button : {img_retest, img_rush, img_urgent, img_critical})
        button->hide();
    lbl_ActiveWo->hide();
    lbl_ActiveWo->clear();
    lbl_RackStatus->clear();
    lbl_RackDate->clear();
    lbl_rackDesc->clear();
    Load_Image(img_save, picture(QStringLiteral("bttn_save_idle.jpg")));
    if (m_windows.test)
        m_windows.test->Rack_Refresh(false);
    state.Edited_Sample.clear();
    state.Results_Saved = true;
    img_ptr->hide();
}

// Decides from the selected tile's status-picture tags whether its station's work is done:
// SCREENING needs all three, VISUAL the screen and picture ones, SPAT the water one. Only the
// border is repainted; the background stays as it is, white while the tile is active.
void Form_Rack::lbl_status_update() {
    const int index = state.Selected_Pos;
    if (index < 0 || index >= tiles.size())
        return;
    const RackTile& tile = tiles[index];
    const QString station = m_ctx.employee().Station;
    const bool screen = tile.img_sample_status_screen->tag == QLatin1String("done");
    const bool water = tile.img_sample_status_water->tag == QLatin1String("done");
    const bool pictureDone = tile.img_sample_status_picture->tag == QLatin1String("done");
    const bool complete =
        (station == QLatin1String("SCREENING") && screen && water && pictureDone) ||
        (station == QLatin1String("VISUAL") && screen && pictureDone) ||
        (station == QLatin1String("SPAT") && water);
    const RackPositions* position = m_ctx.rack().Pos(index + 1);
    const TileColours colours =
        complete ? tileColours(QStringLiteral("DONE"), QString(), 1, true, false)
                 : tileColours(position ? position->Status : QString(),
                               position ? position->Priority : QString(),
                               position ? position->Run_No : 0, true,
                               position && position->Status == position->Init_Status);
    paintTile(index, colours.border, tile.back);
}
