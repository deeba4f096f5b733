/*
 * Shows one CheckOverview in its own tool window, which stays on top and deletes itself when
 * closed. The window holds a title with the date range and summary, a hand-painted chart, the
 * findings' messages and a close button. pic_Chart has no paint code of its own: the window
 * filters its events and draws it in paintChart on every paint. plotArea gives the data rectangle
 * inside pic_Chart, and plotPoint maps CheckChart's 0..1 coordinates into it, so the grid, labels,
 * ticks, limits, lines and markers all share one mapping. resizeEvent places every child by hand
 * from scaled sizes.
 */
#include "bath/ui/Form_Checks.h"

#include "seams/AppContext.h"
#include "seams/ui/UiHelpers.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// The three channels on the dark plotting area: gold, light blue, white.
Rgb channelColour(const Palette& p, int channel) {
    // Channel 0, 1 and 2 give gold, light blue and white. paintChart uses the same index for
    // chart.series, limitY and limits, so a line, its dashed limit and its legend swatch always
    // share a colour.
    const Rgb colours[3] = {p.clr_Gold, p.clr_LightBlue, p.clr_White};
    return colours[channel];
}
// One red serves both the over-limit cross and the failed-check tick, on the chart and in its
// legend.
const QColor kFailed(231, 76, 60);
} // namespace

// The overview is taken by value and moved into m_overview, and every repaint reads from that
// member.
Form_Checks::Form_Checks(AppContext& ctx, CheckOverview overview, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_overview(std::move(overview)) {
    setObjectName(QStringLiteral("Form_Checks"));
    setWindowTitle(QStringLiteral("Check counts"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    // With WA_DeleteOnClose, the close button's close() also destroys the window, so a pointer
    // kept to it must not be used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    const Palette& p = ctx.palette();
    setBackColour(this, p.clr_Navy);

    const CheckChart& chart = m_overview.chart;
    lbl_Title = new QLabel(this);
    lbl_Title->setObjectName(QStringLiteral("lbl_Title"));
    lbl_Title->setAlignment(Qt::AlignCenter);
    // The chart's end time is exclusive, so one second is taken off before formatting. For
    // example, from 03/01 00:00 to 03/08 00:00 the title reads "03/01 TO 03/07".
    Set_Font(lbl_Title,
             QStringLiteral("CHECKS %1 TO %2   %3")
                 .arg(chart.from.toString(QStringLiteral("MM/dd")),
                      chart.to.addSecs(-1).toString(QStringLiteral("MM/dd")),
                      checkSummary(m_overview.read.records)),
             QStringLiteral("Arial"), 14, true, p.clr_Gold);

    pic_Chart = new QWidget(this);
    pic_Chart->setObjectName(QStringLiteral("pic_Chart"));
    setBackColour(pic_Chart, p.clr_DarkBlue);
    // The window filters pic_Chart's events so that eventFilter can send its paint events to
    // paintChart.
    pic_Chart->installEventFilter(this);

    QStringList messages;
    for (const CheckFinding& finding : m_overview.findings)
        messages << finding.message;
    // Findings come first, one per line. With no records, a line saying so is added after any
    // findings.
    if (m_overview.read.records.empty())
        messages << QStringLiteral("No check counts in these days.");
    lbl_Messages = new QLabel(messages.join(QLatin1Char('\n')), this);
    lbl_Messages->setObjectName(QStringLiteral("lbl_Messages"));
    lbl_Messages->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbl_Messages->setWordWrap(true);
    Set_Font(lbl_Messages, QString(), QStringLiteral("Arial"), 11, true, p.clr_Gold);

    cmd_Close = makeTouchTarget(this, QStringLiteral("cmd_Close"), QStringLiteral("CLOSE"),
                                p.clr_White, p.clr_Gold, 12);
    connect(cmd_Close, &ClickLabel::clicked, this, [this] {
        m_ctx.touch();
        close();
    });
    resize(scaled(860), scaled(560));
}

// No layout manager is used; the chart takes whatever height is left. With unscaled sizes at
// 860x560: the title's bottom is at 39 and chartTop is 51. The chart height is 560-51-76-24 = 409,
// and the messages start at 459+12 = 471. The messages' width leaves room for the 128-wide close
// button in the bottom right corner.
void Form_Checks::resizeEvent(QResizeEvent*) {
    const int margin = scaled(12);
    const int button = scaled(64);
    lbl_Title->setGeometry(0, margin, width(), scaled(28));
    const int messagesHeight = scaled(76);
    const int chartTop = lbl_Title->geometry().bottom() + margin;
    pic_Chart->setGeometry(margin, chartTop, width() - 2 * margin,
                           height() - chartTop - messagesHeight - 2 * margin);
    lbl_Messages->setGeometry(margin, pic_Chart->geometry().bottom() + margin,
                              width() - 3 * margin - 2 * button, messagesHeight);
    cmd_Close->setGeometry(width() - margin - 2 * button, height() - margin - button, 2 * button,
                           button);
}

// Returning true consumes pic_Chart's paint event once paintChart has drawn. Every other event
// goes to the base filter.
bool Form_Checks::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pic_Chart && event->type() == QEvent::Paint) {
        paintChart(pic_Chart);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The area follows pic_Chart's current size, so it is only meaningful after resizeEvent has placed
// pic_Chart. For example, an 836-wide chart gives a plot 836-64-16 = 756 wide.
QRectF Form_Checks::plotArea() const {
    // Room on the left for the codes and the axis title, below for the dates and the legend.
    const int left = scaled(64), right = scaled(16), top = scaled(14), bottom = scaled(56);
    return QRectF(left, top, pic_Chart->width() - left - right, pic_Chart->height() - top - bottom);
}

QPointF Form_Checks::plotPoint(double x, double y) const {
    const QRectF plot = plotArea();
    return QPointF(plot.left() + x * plot.width(), plot.top() + (1.0 - y) * plot.height());
}

void Form_Checks::paintChart(QWidget* on) {
    const Palette& p = m_ctx.palette();
    const CheckChart& chart = m_overview.chart;
    QPainter painter(on);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(on->rect(), toQColor(p.clr_DarkBlue));
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPointSize(8);
    painter.setFont(font);
    const QRectF plot = plotArea();
    const double left = plot.left();
    auto at = [&](double x, double y) {
        return plotPoint(x, y);
    };
    auto cross = [&](QPointF c) {
        painter.setPen(QPen(kFailed, 3));
        const double r = scaled(6);
        painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
    };
    // A failed check's time: a red tick under the time axis.
    auto tick = [&](double x) {
        painter.setPen(QPen(kFailed, 3, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(x, plot.bottom() + 1), QPointF(x, plot.bottom() + scaled(7)));
    };

    const QColor grid = toQColor(p.clr_Grey);
    const QColor white = toQColor(p.clr_White);
    // Each integer code from lowCode to highCode inclusive gets a grey grid line and a label
    // right-aligned against the plot's left edge. yOf gives the code's 0..1 height.
    for (int code = chart.lowCode; code <= chart.highCode; ++code) {
        const QPointF y = at(0, chart.yOf(code));
        painter.setPen(QPen(grid, 1));
        painter.drawLine(QPointF(plot.left(), y.y()), QPointF(plot.right(), y.y()));
        painter.setPen(white);
        painter.drawText(QRectF(0, y.y() - scaled(8), left - scaled(6), scaled(16)),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(code));
    }
    // The code axis's title, read upwards along the axis.
    painter.save();
    // After translating and rotating by -90 degrees, x points up the axis. A rectangle starting at
    // -height/2 therefore spans the plot's height, centred on its middle.
    painter.translate(scaled(4), plot.center().y());
    painter.rotate(-90);
    painter.setPen(white);
    painter.drawText(QRectF(-plot.height() / 2, 0, plot.height(), scaled(20)), Qt::AlignCenter,
                     QString::fromLatin1(kCheckCodeAxisTitle));
    painter.restore();
    painter.setPen(QPen(toQColor(p.clr_LightBlue), 1));
    painter.drawRect(plot);
    painter.setPen(white);
    // About six date labels are drawn, at steps of days/6 but at least one day. For 14 days the
    // step is 2, giving labels at days 0, 2 and so on up to 12, at x = day/14. The end day itself
    // is never labelled, and zero days draws no labels.
    const int days = int(chart.from.daysTo(chart.to));
    for (int day = 0; day < days; day += std::max(1, days / 6)) {
        const double x = days > 0 ? double(day) / days : 0.0;
        const QPointF foot = at(x, 0);
        painter.drawText(
            QRectF(foot.x() - scaled(30), plot.bottom() + scaled(8), scaled(60), scaled(16)),
            Qt::AlignCenter, chart.from.addDays(day).toString(QStringLiteral("MM/dd")));
    }
    // failedX already holds 0..1 positions; only the mapped x is used, and the tick hangs below
    // the plot's bottom edge.
    for (double x : chart.failedX)
        tick(at(x, 0).x());

    // The limits first, thin and dashed, so that a channel's line along another's limit stays
    // whole on top of it.
    for (int i = 0; i < 3; ++i) {
        painter.setPen(QPen(toQColor(channelColour(p, i)), 1.5, Qt::DashLine));
        const double limitY = at(0, chart.limitY[i]).y();
        painter.drawLine(QPointF(plot.left(), limitY), QPointF(plot.right(), limitY));
    }
    for (int i = 0; i < 3; ++i) {
        const QColor colour = toQColor(channelColour(p, i));
        // A channel without points draws no line or markers, but its dashed limit has already been
        // drawn above.
        const auto& points = chart.series[i];
        if (points.empty())
            continue;
        // The path joins the points in their stored order, so a left-to-right line depends on the
        // series being ordered by x.
        QPainterPath path(at(points.front().x, points.front().y));
        for (std::size_t k = 1; k < points.size(); ++k)
            path.lineTo(at(points[k].x, points[k].y));
        painter.setPen(QPen(colour, 2.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        // The cross only where the channel is over its limit; the check's other channels keep
        // their dot (its time is marked on the axis).
        for (const CheckChart::Point& point : points) {
            // Markers are drawn after the path so that they sit on top of it.
            const QPointF c = at(point.x, point.y);
            if (point.overLimit) {
                cross(c);
            } else {
                // cross leaves a red pen set, so each dot resets the pen to none and the brush to
                // the channel colour.
                painter.setPen(Qt::NoPen);
                painter.setBrush(colour);
                painter.drawEllipse(c, 3.5, 3.5);
            }
        }
    }

    // Legend under the dates.
    double x = plot.left();
    // The legend sits 28 scaled units below the plot: three 150-wide channel entries, then the
    // cross key, then the tick key 130 further on.
    const double y = plot.bottom() + scaled(28);
    font.setPointSize(9);
    painter.setFont(font);
    for (int i = 0; i < 3; ++i) {
        painter.fillRect(QRectF(x, y + scaled(6), scaled(18), scaled(4)),
                         toQColor(channelColour(p, i)));
        painter.setPen(white);
        // kCheckChannels[i] and chart.limits[i] use the same index as channelColour, so each
        // swatch names its own line and limit.
        painter.drawText(QRectF(x + scaled(24), y, scaled(130), scaled(18)),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1  limit %2")
                             .arg(QString::fromUtf8(kCheckChannels[i]))
                             .arg(chart.limits[i]));
        x += scaled(150);
    }
    // The key uses the same cross lambda and, further on, the same red flat-capped pen as the
    // chart, so each key looks exactly like the mark it explains.
    cross(QPointF(x + scaled(8), y + scaled(8)));
    painter.setPen(white);
    painter.drawText(QRectF(x + scaled(24), y, scaled(110), scaled(18)),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("over its limit"));
    x += scaled(130);
    painter.setPen(QPen(kFailed, 3, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(x + scaled(8), y + scaled(2)), QPointF(x + scaled(8), y + scaled(14)));
    painter.setPen(white);
    painter.drawText(QRectF(x + scaled(20), y, scaled(110), scaled(18)),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("failed check"));
}
