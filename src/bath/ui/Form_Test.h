#pragma once

#include "bath/TestBench.h"
#include "seams/ui/UiClickLabel.h"
#include "seams/ui/UiPaintedControls.h"

#include <QCheckBox>
#include <QFrame>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include "bath/ui/form_pcGrid.h"

class AppContext;
class PrtCount;
class Rack;
class RackSession;

// The bench window of the particle-count station: the bath positions with their samples,
// histories and bath times, the result row of the last count and the countdown to the next
// check. The logic lives in TestBench; this window draws it and forwards clicks and ticks.
class Form_Test : public QWidget {
    Q_OBJECT
public:
    Form_Test(AppContext& ctx, TestBench& bench, RackSession& rackSession, Rack& rack,
              PrtCount& prtCount, QWidget* parent = nullptr);
    ~Form_Test() override;

    TestBench& bench;

    // Loading: debug flag, station, folders, settings, bath content.
    void Form_Load();

    void Run_Sample(int index);
    void img_bath_Click(int index);
    void img_refresh_Click();
    void lbl_rackName_Click();

    // Hides the histogram window and remembers where it was; reActivate brings it back.
    void Hibernate();
    void reActivate();

    form_pcGrid* histogram() const { return m_grid; }
    // Redraws every control from the bench's state.
    void refreshView();

    QCheckBox* chk_debug;
    QFrame* frm_Grid;
    // The bath positions' controls, built when the window is first shown or redrawn.
    QVector<ClickLabel*> img_bath;
    QVector<ClickLabel*> lbl_wo;
    QVector<CaptionLabel*> lbl_isoCode;
    QVector<CaptionLabel*> lbl_inBath;
    QVector<ClickLabel*> img_oldRack;
    QLabel* lbl_CountDown;
    QLabel* lbl_ActiveWo;
    QFrame* shp_ActiveWo;
    QVector<QLabel*> lbl_woHdr;
    QVector<QLabel*> lbl_elem;
    QVector<QLabel*> h0;
    ClickLabel* lbl_rackName;
    ClickLabel* img_refresh;
    QTimer Timer1;

signals:
    // The check-count trend rules that fire now (empty when none does).
    void checkNoticesChanged(const QStringList& messages);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildBath();
    void ensureBath();
    void drawPosition(int index);
    // The bath pictures, each read from disk once.
    const QPixmap& picture(const QString& path);

    // What each position shows now, so that a redraw touches only what changed.
    struct DrawnPosition {
        bool valid = false;
        QString picturePath;
    };
    QVector<DrawnPosition> m_drawn{TestBench::kBathPositions};
    QHash<QString, QPixmap> m_pictures;

    AppContext& m_ctx;
    RackSession& m_rackSession;
    QPointer<form_pcGrid> m_grid;
    QPoint m_gridPos;
    bool m_gridWasVisible = false;
    bool m_loaded = false;
    QStringList m_shownCheckNotices;
};
