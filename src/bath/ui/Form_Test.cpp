/*
 * Shows a TestBench as a window: a top row with the oldest rack, open tests, a countdown and a
 * reload button, then a grid of bath positions, then a header row of count values. The bench holds
 * the state. The window connects the bench's changed, setTimerEnabled and showHistogram callbacks,
 * and after a bench change or a click it calls refreshView, which copies the bench's captions and
 * each BathSlot into the labels. The position grid is built on first show or refresh, and
 * Form_Load runs once on first show. Hibernate and reActivate save and restore the histogram
 * window.
 */
#include "bath/ui/Form_Test.h"

#include "bath/ui/UiActionRunner.h"
#include "bath/ui/form_pcGrid.h"
#include "racks/RackSession.h"
#include "seams/AppContext.h"
#include "seams/Messages.h"
#include "seams/ui/UiHelpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Positions fill rows of five: position i goes to row i/5, column i%5, so position 12 lands in row
// 2, column 2.
constexpr int kColumns = 5;
// Index 0 is the code column and the other seven are size classes; h0[i] shows its value under
// caption i.
const char* const kElementCaptions[8] = {"CODE", "2µ", "5µ", "15µ", "25µ", "50µ", "100µ", "200µ"};

// Writes only when the text differs, so a refresh leaves labels with an unchanged caption alone.
template <typename Label> void showText(Label* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

} // namespace

Form_Test::Form_Test(AppContext& ctx, TestBench& testBench, RackSession& rackSession, Rack& rack,
                     PrtCount& prtCount, QWidget* parent)
    : QWidget(parent), bench(testBench), m_ctx(ctx), m_rackSession(rackSession) {
    setObjectName(QStringLiteral("Form_Test"));
    setWindowTitle(QStringLiteral("Particle count"));
    setBackColour(this, ctx.palette().clr_DarkBlue);
    const Palette& p = ctx.palette();

    chk_debug = new QCheckBox(QStringLiteral("Debug"), this);
    chk_debug->setObjectName(QStringLiteral("chk_debug"));
    // The debug box stays hidden. It is ticked only when the configuration's bench.debug is
    // exactly "1", and Form_Load hands that state to the context.
    chk_debug->setChecked(ctx.config().value(QStringLiteral("bench.debug")) == QLatin1String("1"));
    chk_debug->hide();

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    lbl_rackName = new ClickLabel(this);
    lbl_rackName->setObjectName(QStringLiteral("lbl_rackName"));
    lbl_rackName->setToolTip(QStringLiteral("Oldest rack in the bath"));
    Set_Font(lbl_rackName, QString(), QStringLiteral("Arial"), 14, true, p.clr_Gold);
    img_refresh = makeTouchTarget(this, QStringLiteral("img_refresh"), QStringLiteral("RELOAD"),
                                  p.clr_White, p.clr_LightBlue, 10, QSize(scaled(90), scaled(36)));
    lbl_CountDown = new QLabel(this);
    lbl_CountDown->setObjectName(QStringLiteral("lbl_CountDown"));
    lbl_CountDown->setToolTip(QStringLiteral("Sample counts left until the next check"));
    Set_Font(lbl_CountDown, QString(), QStringLiteral("Arial"), 18, true, p.clr_White);
    shp_ActiveWo = new QFrame(this);
    shp_ActiveWo->setObjectName(QStringLiteral("shp_ActiveWo"));
    shp_ActiveWo->setFrameShape(QFrame::Box);
    lbl_ActiveWo = new QLabel(shp_ActiveWo);
    lbl_ActiveWo->setObjectName(QStringLiteral("lbl_ActiveWo"));
    lbl_ActiveWo->setToolTip(QStringLiteral("Particle-count tests still open"));
    Set_Font(lbl_ActiveWo, QString(), QStringLiteral("Arial"), 14, true, p.clr_Gold);
    auto* activeLayout = new QHBoxLayout(shp_ActiveWo);
    activeLayout->addWidget(lbl_ActiveWo);
    shp_ActiveWo->hide();
    top->addWidget(lbl_rackName, 1);
    top->addWidget(shp_ActiveWo);
    top->addWidget(lbl_CountDown);
    top->addWidget(img_refresh);
    layout->addLayout(top);

    frm_Grid = new QFrame(this);
    frm_Grid->setObjectName(QStringLiteral("frm_Grid"));
    layout->addWidget(frm_Grid, 1);

    auto* row = new QGridLayout;
    auto* hdr = new QLabel(this);
    hdr->setObjectName(QStringLiteral("lbl_woHdr_0"));
    Set_Font(hdr, QString(), QStringLiteral("verdana"), 10, true, p.clr_Gold);
    lbl_woHdr.append(hdr);
    // The header spans both rows of column 0. The captions fill row 0 and the values fill row 1,
    // each in columns 1 to 8.
    row->addWidget(hdr, 0, 0, 2, 1);
    for (int i = 0; i < 8; ++i) {
        auto* element = new QLabel(QString::fromUtf8(kElementCaptions[i]), this);
        element->setObjectName(QStringLiteral("lbl_elem_%1").arg(i));
        element->setAlignment(Qt::AlignCenter);
        Set_Font(element, QString(), QStringLiteral("verdana"), 8, true, p.clr_LightBlue);
        lbl_elem.append(element);
        row->addWidget(element, 0, i + 1);
        auto* value = new QLabel(this);
        value->setObjectName(QStringLiteral("h0_%1").arg(i));
        value->setAlignment(Qt::AlignCenter);
        // The value under the CODE caption gets a larger font than the seven class values.
        Set_Font(value, QString(), QStringLiteral("verdana"), i == 0 ? 12 : 10, true, p.clr_White);
        h0.append(value);
        row->addWidget(value, 1, i + 1);
    }
    layout->addLayout(row);

    connect(img_refresh, &ClickLabel::clicked, this, &Form_Test::img_refresh_Click);
    connect(lbl_rackName, &ClickLabel::clicked, this, &Form_Test::lbl_rackName_Click);

    // The one-second timer only runs while the bench enables it through setTimerEnabled, and each
    // tick hands control to bench.Timer1_Timer.
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, [this] { bench.Timer1_Timer(); });

    bench.setActionRunner(
        std::make_shared<UiActionRunner>(ctx, rack, prtCount, bench.counterLink(), this));
    // Any change the bench reports redraws the whole view.
    bench.changed = [this] {
        refreshView();
    };
    // Samples chosen on the rack go to this bath.
    rackSession.setBench(&bench);
    bench.setTimerEnabled = [this](bool on) {
        // The timer is started only when it is inactive, because start on a running QTimer
        // restarts its interval and would delay the next tick.
        if (on && !Timer1.isActive())
            Timer1.start();
        else if (!on)
            Timer1.stop();
    };
    bench.showHistogram = [this](const QString& code, const std::array<double, 7>& perMl) {
        // The histogram window is created on first use only. Every call passes it the bench's
        // class text and the seven per-mL values, then shows it.
        if (!m_grid) {
            m_grid = new form_pcGrid(m_ctx, this);
            // First shown in the screen's bottom right corner, clear of the bath positions;
            // the technician may move it, and hibernation keeps its place.
            if (const QScreen* screen = this->screen()) {
                const QRect area = screen->availableGeometry();
                m_grid->move(area.right() - m_grid->width() - scaled(20),
                             area.bottom() - m_grid->height() - scaled(40));
            }
        }
        m_grid->Show_classes(bench.classes.text());
        m_grid->Show_histogram(code, perMl[0], perMl[1], perMl[2], perMl[3], perMl[4], perMl[5],
                               perMl[6]);
        m_grid->show();
    };
    resize(scaled(760), scaled(900));
}

Form_Test::~Form_Test() {
    // The bench is detached only if the session still points at it, so a session given another
    // bench keeps that one.
    if (m_rackSession.bench() == &bench)
        m_rackSession.setBench(nullptr);
    delete m_grid;
}

// Builds kBathPositions cells in frm_Grid, each holding a picture, work order, ISO code, in-bath
// caption and a hidden OLDEST mark. These go into five parallel lists at index i, so a list index
// is the bath position everywhere else. Must run once only, since it installs frm_Grid's layout.
void Form_Test::buildBath() {
    auto* grid = new QGridLayout(frm_Grid);
    grid->setSpacing(scaled(6));
    const Palette& p = m_ctx.palette();
    for (int i = 0; i < TestBench::kBathPositions; ++i) {
        auto* cell = new RoundedFrame(Rgb{87, 99, 110}, 6, frm_Grid);
        cell->setObjectName(QStringLiteral("bath_cell_%1").arg(i));
        auto* cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(2, 2, 2, 2);
        cellLayout->setSpacing(1);

        auto* picture = new ClickLabel(cell);
        picture->setObjectName(QStringLiteral("img_bath_%1").arg(i));
        picture->setAlignment(Qt::AlignCenter);
        // The picture may be cropped on a narrow screen rather than widen the whole bath.
        picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        picture->setMinimumSize(1, scaled(34));
        // The position number starts as the picture's text, and drawPosition restores it whenever
        // no picture can be loaded.
        picture->setText(QString::number(i + 1));
        Set_Font(picture, QString(), QStringLiteral("Arial"), 9, true, p.clr_LightBlue);
        auto* wo = new ClickLabel(cell);
        wo->setObjectName(QStringLiteral("lbl_wo_%1").arg(i));
        wo->setAlignment(Qt::AlignCenter);
        Set_Font(wo, QString(), QStringLiteral("verdana"), 10, true, p.clr_White);
        auto* iso = new CaptionLabel(cell);
        iso->setObjectName(QStringLiteral("lbl_isoCode_%1").arg(i));
        iso->setAlignment(Qt::AlignCenter);
        Set_Font(iso, QString(), QStringLiteral("Arial"), 9, true, p.clr_White);
        auto* inBath = new CaptionLabel(cell);
        inBath->setObjectName(QStringLiteral("lbl_inBath_%1").arg(i));
        inBath->setAlignment(Qt::AlignCenter);
        Set_Font(inBath, QString(), QStringLiteral("Arial"), 9, true, p.clr_White);
        auto* oldRack = new ClickLabel(QStringLiteral("OLDEST"), cell);
        oldRack->setObjectName(QStringLiteral("img_oldRack_%1").arg(i));
        oldRack->setAlignment(Qt::AlignCenter);
        Set_Font(oldRack, QString(), QStringLiteral("Arial"), 7, true, p.clr_Gold);
        oldRack->hide();

        cellLayout->addWidget(picture);
        cellLayout->addWidget(wo);
        cellLayout->addWidget(iso);
        cellLayout->addWidget(inBath);
        cellLayout->addWidget(oldRack);
        // ClickLabel and CaptionLabel have separate clicked signals, hence two loops. Each lambda
        // captures i by value, so every control in a cell clicks its own position.
        for (ClickLabel* target : {picture, wo, oldRack})
            connect(target, &ClickLabel::clicked, this, [this, i] { img_bath_Click(i); });
        for (CaptionLabel* target : {iso, inBath})
            connect(target, &CaptionLabel::clicked, this, [this, i] { img_bath_Click(i); });

        img_bath.append(picture);
        lbl_wo.append(wo);
        lbl_isoCode.append(iso);
        lbl_inBath.append(inBath);
        img_oldRack.append(oldRack);
        grid->addWidget(cell, i / kColumns, i % kColumns);
    }
}

void Form_Test::showEvent(QShowEvent* event) {
    // The bath cells must exist before the first load refreshes them.
    ensureBath();
    // The window loads when it is first shown, after the login.
    if (!m_loaded) {
        m_loaded = true;
        Form_Load();
    }
    QWidget::showEvent(event);
}

void Form_Test::Form_Load() {
    // m_loaded is set here as well, so a direct call also stops showEvent from loading a second
    // time.
    m_loaded = true;
    // Debug mode is set first because benchFolders depends on it. The folders then reach the
    // context before bench.Load and the first refresh.
    m_ctx.setDebugMode(chk_debug->isChecked());
    const InstallConfig& config = m_ctx.config();
    const InstallConfig::BenchFolders folders = config.benchFolders(m_ctx.debugMode());
    chk_debug->setProperty("Tag", folders.working);
    m_ctx.setSettingsFolder(folders.working.trimmed());
    m_ctx.setImageFolder(folders.pictures);
    // The count logs go to the program's current folder unless the installation names one.
    if (config.contains(QStringLiteral("paths.log_folder")))
        bench.logFolder = config.value(QStringLiteral("paths.log_folder"));
    bench.Load();
    refreshView();
}

const QPixmap& Form_Test::picture(const QString& path) {
    // Pictures are cached by full path. A failed read is stored as a null pixmap, so a missing
    // file is not read again on every refresh.
    auto it = m_pictures.constFind(path);
    if (it == m_pictures.constEnd()) {
        // Read once; a missing or unreadable file is remembered as a null picture.
        QImageReader reader(path);
        it = m_pictures.insert(path, QPixmap::fromImage(reader.read()));
    }
    return *it;
}

void Form_Test::drawPosition(int index) {
    const BathSlot& position = bench.bath.at(index);
    const Palette& p = m_ctx.palette();
    DrawnPosition& drawn = m_drawn[index];
    const QString picturePath = m_ctx.imageFolder() + position.picture();
    // The picture is only set again when the position is drawn for the first time or its path has
    // changed, so the timer's refreshes keep the current pixmap.
    if (!drawn.valid || drawn.picturePath != picturePath) {
        drawn.picturePath = picturePath;
        const QPixmap& pixmap = picture(picturePath);
        if (pixmap.isNull()) {
            img_bath[index]->setPixmap(QPixmap());
            img_bath[index]->setText(QString::number(index + 1));
        } else {
            img_bath[index]->setPixmap(pixmap);
        }
    }
    drawn.valid = true;
    img_bath[index]->tag = position.bathTag;
    showText(lbl_wo[index], position.woCaption);
    showText(lbl_isoCode[index], position.isoCaption);
    lbl_isoCode[index]->tag = position.rackDesc;
    showText(lbl_inBath[index], position.inBathCaption);
    // The mark's visibility is wrong only when isHidden equals oldRack. For example, oldRack true
    // while hidden shows it, and any other pair is left alone.
    if (img_oldRack[index]->isHidden() == position.oldRack)
        img_oldRack[index]->setVisible(position.oldRack);
    // Colours change with the position's state, not with its seconds: set only on a change.
    if (position.isFree()) {
        // A free position gets plain colours and returns early, so none of the states below can
        // colour it.
        lbl_isoCode[index]->clearColours();
        lbl_inBath[index]->clearColours();
        return;
    }
    // A marked history shows black text, on grey when the caption reads "No Hist" or "Not Entered"
    // and on isoBack otherwise.
    if (position.historyMarked) {
        const QString history = position.isoCaption.trimmed();
        const bool noHistory =
            history == QLatin1String("No Hist") || history == QLatin1String("Not Entered");
        lbl_isoCode[index]->setColours(noHistory ? Rgb{175, 175, 175} : position.isoBack,
                                       Rgb{0, 0, 0}, true);
    } else {
        lbl_isoCode[index]->setColours(position.isoBack, position.isoText, false);
    }
    const bool ready = position.inBathCaption == QLatin1String("START");
    // Counting takes precedence and replaces the caption, then unsaved shows red. Otherwise the
    // background is green when the caption reads START and slate in any other case.
    if (position.counting) {
        showText(lbl_inBath[index], QStringLiteral("COUNTING"));
        lbl_inBath[index]->setColours(p.clr_Gold, Rgb{0, 0, 0}, true);
    } else if (position.unsaved) {
        lbl_inBath[index]->setColours(Rgb{200, 16, 46}, p.clr_White, true);
    } else {
        lbl_inBath[index]->setColours(ready ? Rgb{0, 150, 60} : p.clr_Slate, p.clr_White, true);
    }
}

// An empty img_bath means the cells are not built yet.
void Form_Test::ensureBath() {
    // Built when first drawn: the window is not seen before the login, and its 180 controls
    // need not be resident while the login window waits.
    if (img_bath.isEmpty())
        buildBath();
}

void Form_Test::refreshView() {
    ensureBath();
    // m_drawn only grows, so the cached picture paths of existing positions survive a refresh.
    if (m_drawn.size() < bench.bath.size())
        m_drawn.resize(bench.bath.size());
    for (int i = 0; i < bench.bath.size(); ++i)
        drawPosition(i);
    showText(lbl_CountDown, bench.lbl_CountDown);
    showText(lbl_rackName, bench.lbl_rackName);
    showText(lbl_ActiveWo, bench.lbl_ActiveWo);
    if (shp_ActiveWo->isHidden() == bench.activeWoVisible)
        shp_ActiveWo->setVisible(bench.activeWoVisible);
    showText(lbl_woHdr[0], bench.lbl_woHdr);
    // value(i) yields an empty text for any index the bench's h0 does not have.
    for (int i = 0; i < h0.size(); ++i)
        showText(h0[i], bench.h0.value(i));
    // checkNoticesChanged is only emitted when the notices differ from the last ones sent.
    if (bench.checkNotices != m_shownCheckNotices) {
        m_shownCheckNotices = bench.checkNotices;
        emit checkNoticesChanged(m_shownCheckNotices);
    }
}

void Form_Test::Run_Sample(int index) {
    bench.Run_Sample(index);
    refreshView();
}

void Form_Test::img_bath_Click(int index) {
    bench.img_bath_Click(index);
    refreshView();
}

void Form_Test::img_refresh_Click() {
    m_ctx.touch();
    Show_Message(m_ctx, QStringLiteral("RELOADING BATH CONTENT"));
    // Every position is reset before the reload, so no stale captions outlive it. The status
    // message is shown during the reload and cleared with an empty text afterwards.
    for (BathSlot& position : bench.bath)
        position = BathSlot{};
    bench.reloadBath();
    Show_Message(m_ctx, QString());
    refreshView();
}

void Form_Test::lbl_rackName_Click() {
    m_ctx.touch();
    // The oldest rack in the bath becomes the rack worked on.
    if (!lbl_rackName->text().trimmed().isEmpty())
        m_rackSession.Get_Racks(-1, lbl_rackName->text());
}

void Form_Test::Hibernate() {
    // Without a histogram window there is nothing to save, and reActivate likewise does nothing.
    if (!m_grid)
        return;
    m_gridPos = m_grid->pos();
    m_gridWasVisible = m_grid->isVisible();
    m_grid->hide();
}

void Form_Test::reActivate() {
    // The window is only restored, at its saved place, if it was visible when the view hibernated.
    if (!m_grid || !m_gridWasVisible)
        return;
    m_grid->move(m_gridPos);
    m_grid->show();
}
