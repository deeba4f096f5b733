#pragma once

#include "bath/CheckChart.h"
#include "seams/ui/UiClickLabel.h"

#include <QLabel>
#include <QWidget>

class AppContext;

// The counter's check counts of the last days as a chart: one line per channel (2, 5, 15 um)
// over its check limit dashed, a cross where a channel was over its limit, each failed check's
// time marked on the time axis, and the trend rules' messages under it. Drawn like the
// histogram window; the numbers come from the core's CheckOverview.
class Form_Checks : public QWidget {
    Q_OBJECT
public:
    Form_Checks(AppContext& ctx, CheckOverview overview, QWidget* parent = nullptr);

    const CheckOverview& overview() const { return m_overview; }
    // Where the chart plots, within pic_Chart, and where a chart point (CheckChart's 0..1
    // coordinates) is drawn.
    QRectF plotArea() const;
    QPointF plotPoint(double x, double y) const;

    QWidget* pic_Chart;
    QLabel* lbl_Title;
    QLabel* lbl_Messages;
    ClickLabel* cmd_Close;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintChart(QWidget* on);

    AppContext& m_ctx;
    CheckOverview m_overview;
};
