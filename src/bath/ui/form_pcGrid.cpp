/*
 * Shows the last count as a bar histogram in a tool window that stays on top. The constructor
 * builds every control, and each resize lays the plot out again through layoutBars, which then
 * redraws. Show_histogram stores the code and the seven values and redraws. Show_classes only
 * stores its text, which the next redraw shows. Toggling a check box also redraws: only checked
 * channels take part in the scale and are redrawn.
 */
#include "bath/ui/form_pcGrid.h"

#include "bath/PcValidation.h"
#include "seams/AppContext.h"
#include "seams/ui/UiHelpers.h"

#include <cmath>

namespace {
// The seventh caption belongs to the channel that is hidden below, so it never shows.
const char* const kSizeCaptions[form_pcGrid::kChannels] = {"4µ",  "6µ",  "14µ", "21µ",
                                                           "38µ", "70µ", "70µ"};
} // namespace

form_pcGrid::form_pcGrid(AppContext& ctx, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("form_pcGrid"));
    setWindowTitle(QStringLiteral("Particle count histogram"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    setBackColour(this, ctx.palette().clr_Navy);
    const Palette& p = ctx.palette();

    shp_histbg = new QFrame(this);
    shp_histbg->setObjectName(QStringLiteral("shp_histbg"));
    setBackColour(shp_histbg, p.clr_DarkBlue);
    shp_Histogram = new QFrame(this);
    shp_Histogram->setObjectName(QStringLiteral("shp_Histogram"));
    shp_Histogram->setStyleSheet(QStringLiteral("QFrame { border: 1px solid rgb(130,190,247); }"));

    line_50 = new QFrame(this);
    line_50->setObjectName(QStringLiteral("line_50"));
    line_50->setFrameShape(QFrame::HLine);
    line_50->setStyleSheet(QStringLiteral("color: rgb(130,190,247);"));

    // lbl_Y[1] labels the top of the plot and lbl_Y[0] its middle; the first redraw with a nonzero
    // total replaces these starting texts.
    for (int i = 0; i < 2; ++i) {
        lbl_Y[i] = new QLabel(i == 1 ? QStringLiteral("1000") : QStringLiteral("500"), this);
        lbl_Y[i]->setObjectName(QStringLiteral("lbl_Y_%1").arg(i));
        lbl_Y[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Set_Font(lbl_Y[i], QString(), QStringLiteral("Arial"), 8, true, p.clr_White);
    }
    for (int i = 0; i < kChannels; ++i) {
        shp_size[i] = new QFrame(this);
        shp_size[i]->setObjectName(QStringLiteral("shp_size_%1").arg(i));
        setBackColour(shp_size[i], p.clr_Gold);
        // A bar starts with zero size and y, which layoutBars takes to mean that it has never been
        // drawn.
        shp_size[i]->resize(0, 0);
        lbl_size[i] = new QLabel(QString::fromUtf8(kSizeCaptions[i]), this);
        lbl_size[i]->setObjectName(QStringLiteral("lbl_size_%1").arg(i));
        lbl_size[i]->setAlignment(Qt::AlignCenter);
        Set_Font(lbl_size[i], QString(), QStringLiteral("Arial"), 8, true, p.clr_White);
        lbl_value[i] = new QLabel(this);
        lbl_value[i]->setObjectName(QStringLiteral("lbl_value_%1").arg(i));
        lbl_value[i]->setAlignment(Qt::AlignCenter);
        Set_Font(lbl_value[i], QString(), QStringLiteral("Arial"), 8, true, p.clr_White);
    }
    // The last channel has no check box, and neither redraw loop reaches it, so its controls stay
    // hidden.
    shp_size[kChannels - 1]->hide();
    lbl_size[kChannels - 1]->hide();
    lbl_value[kChannels - 1]->hide();
    for (int i = 0; i < kTicked; ++i) {
        chk_size[i] = new QCheckBox(this);
        chk_size[i]->setObjectName(QStringLiteral("chk_size_%1").arg(i));
        chk_size[i]->setChecked(true);
        connect(chk_size[i], &QCheckBox::toggled, this, &form_pcGrid::redraw);
    }
    lbl_CODE = new QLabel(this);
    lbl_CODE->setObjectName(QStringLiteral("lbl_CODE"));
    lbl_CODE->setAlignment(Qt::AlignCenter);
    Set_Font(lbl_CODE, QString(), QStringLiteral("Arial"), 28, true, p.clr_Gold);
    lbl_classes = new QLabel(this);
    lbl_classes->setObjectName(QStringLiteral("lbl_classes"));
    lbl_classes->setAlignment(Qt::AlignCenter);
    lbl_classes->setToolTip(QStringLiteral("For information: not sent to the LIMS"));
    Set_Font(lbl_classes, QString(), QStringLiteral("Arial"), 10, true, p.clr_LightBlue);
    resize(scaled(560), scaled(464));
}

void form_pcGrid::resizeEvent(QResizeEvent*) {
    layoutBars();
}

void form_pcGrid::layoutBars() {
    const int margin = scaled(16);
    const int axis = scaled(56);
    // 56 px for the code, 24 px for the classes and a 4 px gap, all before scaling.
    const int codeHeight = scaled(84); // the code and, under it, the classes
    const int bottom = scaled(70);
    shp_histbg->setGeometry(0, codeHeight, width(), height() - codeHeight);
    shp_Histogram->setGeometry(axis, codeHeight + margin, width() - axis - margin,
                               height() - codeHeight - margin - bottom);
    lbl_CODE->setGeometry(0, 0, width(), scaled(56));
    lbl_classes->setGeometry(0, scaled(56), width(), scaled(24));
    const QRect plot = shp_Histogram->geometry();
    // The half-height line matches lbl_Y[0], which shows half of the full scale.
    line_50->setGeometry(plot.left(), plot.top() + plot.height() / 2, plot.width(), 1);
    lbl_Y[1]->setGeometry(0, plot.top() - scaled(8), axis - scaled(6), scaled(16));
    lbl_Y[0]->setGeometry(0, plot.top() + plot.height() / 2 - scaled(8), axis - scaled(6),
                          scaled(16));
    // The plot is split among the six ticked channels; a 488 px plot gives 81 px slots. The hidden
    // seventh channel is clamped onto the sixth slot.
    const int slot = plot.width() / kTicked;
    for (int i = 0; i < kChannels; ++i) {
        const int x = plot.left() + std::min(i, kTicked - 1) * slot;
        lbl_size[i]->setGeometry(x, plot.bottom() + scaled(4), slot, scaled(18));
        if (i < kTicked)
            chk_size[i]->setGeometry(x + slot / 2 - scaled(9), plot.bottom() + scaled(26),
                                     scaled(22), scaled(22));
        QFrame* bar = shp_size[i];
        // Each bar is half a slot wide, centred by the quarter-slot offset. It keeps its drawn y
        // and height, so a resize moves it sideways until redraw rescales it; an undrawn bar
        // starts at the plot's bottom.
        bar->setGeometry(x + slot / 4, bar->y() ? bar->y() : plot.bottom(), slot / 2,
                         bar->height());
    }
    // Bar heights depend on the plot height, so they are scaled again after every layout.
    redraw();
}

void form_pcGrid::Show_histogram(const QString& sISO_Code, double m2, double m5, double m15,
                                 double m25, double m50, double m100, double m200) {
    m_code = sISO_Code;
    // Values are kept in channel order; the seventh is stored for value() but never drawn.
    m_values = {m2, m5, m15, m25, m50, m100, m200};
    redraw();
}

void form_pcGrid::Show_classes(const QString& classesText) {
    // Nothing is redrawn here: the text appears only with the next Show_histogram or toggle.
    m_classes = classesText;
}

void form_pcGrid::redraw() {
    double total = 0;
    for (double v : m_values)
        total += v;
    // With an all-zero count, every control keeps what it last showed, including the code and
    // classes text.
    if (total == 0)
        return;
    double largest = 0;
    // Only checked channels set the scale, so unticking a tall bar lets the others grow.
    for (int i = 0; i < kTicked; ++i) {
        if (m_values[i] > largest && chk_size[i]->isChecked())
            largest = m_values[i];
    }
    const double fullScale = histogramFullScale(largest);
    lbl_Y[1]->setText(QString::number(fullScale, 'f', 0));
    // The top label has no decimals; the middle one shows up to ten significant digits, so an odd
    // half keeps its fraction.
    lbl_Y[0]->setText(QString::number(fullScale / 2, 'g', 10));
    const QRect plot = shp_Histogram->geometry();
    line_50->setGeometry(plot.left(), plot.top() + plot.height() / 2, plot.width(), 1);
    lbl_CODE->setText(m_code);
    lbl_classes->setText(m_classes);
    // Unchecked bars are skipped and keep the height and value they last had.
    for (int i = 0; i < kTicked; ++i) {
        if (!chk_size[i]->isChecked())
            continue;
        // For example, a value of 250 on a full scale of 1000 in a 300 px plot gives a 75 px bar
        // whose top is 225 px below the plot's top.
        const int barHeight = int(std::nearbyint(m_values[i] / fullScale * plot.height()));
        QFrame* bar = shp_size[i];
        bar->setGeometry(bar->x(), plot.top() + plot.height() - barHeight, bar->width(), barHeight);
        lbl_value[i]->setText(QString::number(m_values[i], 'g', 10));
        // The value label sits 18 px above the bar's top and is 12 px wider on each side.
        lbl_value[i]->setGeometry(bar->x() - scaled(12), bar->y() - scaled(18),
                                  bar->width() + scaled(24), scaled(16));
    }
}
