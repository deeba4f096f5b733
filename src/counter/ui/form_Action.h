#pragma once

#include "counter/CountProgress.h"
#include "counter/CounterLink.h"
#include "seams/ui/UiClickLabel.h"

#include <QDialog>
#include <QFrame>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <array>

class AppContext;
class PrtCount;
class Rack;
class UiCountProgress;

// The modal window in which every single count is taken: it uses the session's counter link
// while it exists, starts and stops the counter, marks a dilution, and takes a sample out of the
// bath or off the test. After it closes, Result_Action is "COUNT", "REMOVE" or "", and Counter_Data
// holds the report line taken. It cannot be closed while it counts, by no route: a report is
// taken only by the window that started its count. A removal during a count stops it first.
class form_Action : public QDialog {
    Q_OBJECT
public:
    static constexpr int kReasons = 5;

    // The link is the session's (BenchModels::counterLink): the window uses it while it lives.
    form_Action(AppContext& ctx, Rack& rack, PrtCount& prtCount, CounterLink& link,
                QWidget* owner = nullptr);
    ~form_Action() override;

    // Set before showing.
    QString Lab_Number;
    int Bath_Index = -1;
    // TEST_DURATION of the bench's last count, in seconds (0: none yet): the progress expects
    // this count to take about as long.
    double lastTestDuration = 0;
    // Read after closing.
    QString Result_Action;
    QString Counter_Data;
    // Reports that arrived while no count of this window was asked for, before a report was
    // taken, in arrival order: to be logged, never judged.
    QStringList Stray_Reports;
    // Reports that arrived after the one taken (the rest of a burst), in arrival order.
    QStringList Late_Reports;
    // Of the strays, those that stated a longer count than this window's had run: counts from
    // before it, of which the technician is told.
    QStringList Stale_Reports;
    // The dilution the window shows: the counts of a sample run are multiplied by 10.
    bool isDiluted() const { return !lblDilution->tag.isEmpty(); }
    // A count is under way: START sent and neither its report nor STOP has come. The window
    // is not closed then, by the CLOSE button, Esc or the title bar.
    bool isCounting() const;

    // Loads the window for Lab_Number (layout, port, remote mode); exec() calls it when needed.
    void load();
    int exec() override;
    // Esc and the title bar's close button come here; refused while counting.
    void reject() override;

    void Reset_Interface();
    void Set_Run_Ready(bool ready);
    void img_RunSample_Click();
    void lblDilution_Click();
    void remove_Click();
    void action_Click(int row);
    void img_Close_Click();

    // The image share's path of a sample picture ("BOTTOM" or "COLOR"); "" when there is none.
    QString Sample_Picture_Path(const QString& kind) const;
    bool isTaskLayout() const;

    CounterLink& link;
    // From RUN until the report (or STOP): elapsed time against the expected duration.
    CountProgress progress;
    // Redraws fra_Progress from the clock; a timer calls it while a count runs.
    void refreshProgress();

    QLabel* lbl_Title;
    QLabel* lbl_labNumber;
    QFrame* fra_Flush;
    QLabel* lbl_Flush;
    QLabel* lbl_actionDescription;
    std::array<ClickLabel*, kReasons> lbl_action{};
    std::array<ClickLabel*, kReasons> lbl_action_desc{};
    std::array<ClickLabel*, kReasons> img_action{};
    ClickLabel* lbl_remove;
    ClickLabel* img_remove;
    std::array<QLabel*, 2> img_sample{};
    QFrame* shpDilution;
    ClickLabel* lblDilution;
    ClickLabel* img_RunSample;
    ClickLabel* img_Close;
    std::array<ClickLabel*, 3> imgCounter{};
    UiCountProgress* fra_Progress;

private:
    // STOP to the counter; the window is idle and ready to run again.
    void stopCount();
    void layoutTask();
    void layoutSample();
    void onReport();

    AppContext& m_ctx;
    Rack& m_rack;
    PrtCount& m_prtCount;
    bool m_loaded = false;
    QTimer m_progressTimer;
};
