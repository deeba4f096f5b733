/*
 * Builds and drives the modal rack chooser: a list of outstanding racks filled from
 * Rack::Get_Samples, a read-only lab-number box fed by a digit pad, and buttons to refresh, take a
 * rack or leave. load() saves the context's App_State, sets it to IDLE, fills the list and decides
 * whether the choice is automatic. run() then either shows the window with exec() or spins a
 * private event loop, with user input dropped, until the one-shot Timer1 picks a rack. Every way
 * out goes through finish(), which ends whichever loop is running, and the destructor puts the
 * saved App_State back once, only if load() ran.
 */
#include "racks/Form_Search.h"

#include "db/UiHelpers.h"
#include "racks/Rack.h"
#include "shell/AppContext.h"
#include "shell/Messages.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Swallows every user input event of the application while installed.
class DropUserInput : public QObject {
public:
    // Returning true consumes the event so no widget sees it; every other event type, paint and
    // timer events included, passes through, so the timer and redraws keep working while the
    // filter is installed.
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

} // namespace

// Only references to ctx and state are kept, so both must outlive the dialog.
Form_Search::Form_Search(AppContext& ctx, RackWindowState& state, QWidget* owner)
    : QDialog(owner), m_ctx(ctx), m_state(state) {
    setObjectName(QStringLiteral("Form_Search"));
    setWindowTitle(QStringLiteral("Racks"));
    setModal(true);
    const Palette& p = ctx.palette;
    setBackColour(this, p.clr_Navy);

    lst_os = new QListWidget(this);
    lst_os->setObjectName(QStringLiteral("lst_os"));
    lst_os->setStyleSheet(QStringLiteral("QListWidget { background: rgb(44,61,77); }"));
    Set_Font(lst_os, QString(), QStringLiteral("Eurostile"), 22, true, p.clr_White);
    // A double-click takes the rack at once, through the same path as the TAKE RACK button.
    connect(lst_os, &QListWidget::itemDoubleClicked, this, [this] { lbl_getRack_Click(); });

    txt_wo = new QLineEdit(this);
    txt_wo->setObjectName(QStringLiteral("txt_wo"));
    // Read-only, so a lab number can only come from the digit pad, which caps it at eight digits.
    txt_wo->setReadOnly(true);
    txt_wo->setStyleSheet(QStringLiteral("background: rgb(44,61,77); border: 1px solid white;"));
    Set_Font(txt_wo, QString(), QStringLiteral("Eurostile"), 26, true, p.clr_White);

    auto makeTarget = [this, &p](const QString& name, const QString& caption) {
        return makeTouchTarget(this, name, caption, p.clr_White, p.clr_LightBlue, 14,
                               QSize(scaled(64), scaled(52)));
    };
    auto* pad = new QGridLayout;
    // Digits 1 to 9 fill a 3x3 grid row by row: digit 5 goes to row (5-1)/3 = 1, column (5-1)%3 =
    // 1; digit 0 sits in row 3 between CLR and GO.
    for (int d = 0; d < 10; ++d) {
        lbl_no[d] = makeTarget(QStringLiteral("lbl_no_%1").arg(d), QString::number(d));
        connect(lbl_no[d], &ClickLabel::clicked, this, [this, d] { lbl_no_Click(d); });
        if (d == 0)
            pad->addWidget(lbl_no[d], 3, 1);
        else
            pad->addWidget(lbl_no[d], (d - 1) / 3, (d - 1) % 3);
    }
    lbl_Clear = makeTarget(QStringLiteral("lbl_Clear"), QStringLiteral("CLR"));
    lbl_Go = makeTarget(QStringLiteral("lbl_Go"), QStringLiteral("GO"));
    pad->addWidget(lbl_Clear, 3, 0);
    pad->addWidget(lbl_Go, 3, 2);
    lbl_Refresh = makeTarget(QStringLiteral("lbl_Refresh"), QStringLiteral("REFRESH"));
    lbl_getRack = makeTarget(QStringLiteral("lbl_getRack"), QStringLiteral("TAKE RACK"));
    lbl_exit = makeTarget(QStringLiteral("lbl_exit"), QStringLiteral("EXIT"));
    connect(lbl_Go, &ClickLabel::clicked, this, &Form_Search::lbl_Go_Click);
    connect(lbl_Clear, &ClickLabel::clicked, this, &Form_Search::lbl_Clear_Click);
    connect(lbl_Refresh, &ClickLabel::clicked, this, &Form_Search::lbl_Refresh_Click);
    connect(lbl_getRack, &ClickLabel::clicked, this, &Form_Search::lbl_getRack_Click);
    connect(lbl_exit, &ClickLabel::clicked, this, &Form_Search::lbl_exit_Click);

    auto* right = new QVBoxLayout;
    right->addWidget(txt_wo);
    right->addLayout(pad);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lbl_Refresh);
    buttons->addWidget(lbl_getRack);
    buttons->addWidget(lbl_exit);
    auto* left = new QVBoxLayout;
    left->addWidget(lst_os, 1);
    left->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 3);
    layout->addLayout(right, 2);

    // One second, single-shot: load() starts it only for an automatic choice, and Timer1_Timer
    // stops it again before acting.
    Timer1.setSingleShot(true);
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &Form_Search::Timer1_Timer);
}

// Restores the App_State saved by load() and touches the context, at most once and only when
// load() has run.
Form_Search::~Form_Search() {
    if (m_loaded && !m_unloaded) {
        m_unloaded = true;
        m_ctx.App_State = m_savedState;
        m_ctx.touch();
    }
}

// Resets every output, fills the list for the context's test group and records in the shared
// window state whether the query answered. The choice is automatic for PREV and NEXT, and for FIND
// when Curr_Rack is given and the list is not empty; in every other case the window is sized for
// showing.
bool Form_Search::load() {
    m_loaded = true;
    m_savedState = m_ctx.App_State;
    m_ctx.App_State = QStringLiteral("IDLE");
    // An empty action counts as FIND.
    if (Search_Action.isEmpty())
        Search_Action = QStringLiteral("FIND");
    Search_LabNo.clear();
    Sel_Rack.clear();
    Sel_Index = -1;
    Rack_Count = 0;
    Rack_Index = 0;
    const bool filled = Fill_Rack_List(m_ctx.Test_Group);
    m_state.Racks_Found = filled;
    m_automatic =
        filled &&
        (Search_Action == QLatin1String("PREV") || Search_Action == QLatin1String("NEXT") ||
         (lst_os->count() > 0 && !Curr_Rack.isEmpty() && Search_Action == QLatin1String("FIND")));
    if (m_automatic)
        Timer1.start();
    else
        resize(scaled(629), scaled(375));
    return m_automatic;
}

void Form_Search::run() {
    if (!load()) {
        // The wait box stays always on top; it must not cover the window that waits here.
        const QString previous = Show_Message(m_ctx, QString());
        exec();
        Show_Message(m_ctx, previous);
        return;
    }
    // The automatic choice happens without the window ever being seen, and as modally as a
    // shown window: a touch or key meant for another window in the meantime is dropped, not
    // kept for later (a second NEXT would otherwise step on once more).
    DropUserInput dropInput;
    // Installed on the application object, the filter sees events for every window; it is removed
    // only after the loop has returned.
    qApp->installEventFilter(&dropInput);
    QEventLoop loop;
    // finish() quits this loop through m_loop; resetting it to null afterwards makes a later
    // finish() fall back to ending the dialog instead.
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
    qApp->removeEventFilter(&dropInput);
}

// Hides the window and ends whichever wait is running: the private loop of an automatic run, or
// else the dialog's own exec(), accepted, when it is visible or has no result yet.
void Form_Search::finish() {
    hide();
    if (m_loop)
        m_loop->quit();
    else if (isVisible() || result() == 0)
        done(QDialog::Accepted);
}

// Replaces the list with one item per row of Get_Samples, showing RACK_DESC and carrying RACK_ID
// as an int in the user data. Returns false, leaving the list empty, when the query produced no
// columns. A lone rack is preselected, and Curr_Index gets Curr_Rack's row as text, or stays empty
// when it is not listed.
bool Form_Search::Fill_Rack_List(const QString& testGroup) {
    lst_os->clear();
    Rack_Count = 0;
    m_racks = m_ctx.rack().Get_Samples(testGroup.trimmed(), m_state.Priority_Filter);
    if (!m_racks.hasColumns())
        return false;
    for (; !m_racks.atEnd(); m_racks.moveNext()) {
        auto* item = new QListWidgetItem(m_racks.text(QStringLiteral("RACK_DESC")).trimmed());
        const double id = m_racks.value(QStringLiteral("RACK_ID")).toDouble();
        // An id that is not finite or lies outside the int range is stored as 0; any other is
        // rounded to the nearest int, e.g. 1234.6 gives 1235.
        item->setData(Qt::UserRole, std::isfinite(id) && std::fabs(id) < 2147483647.0
                                        ? int(std::nearbyint(id))
                                        : 0);
        lst_os->addItem(item);
        ++Rack_Count;
    }
    // Rewinds the result set, which stays open in m_racks until a rack is taken or the window is
    // left.
    m_racks.moveFirst();
    if (lst_os->count() == 1)
        lst_os->setCurrentRow(0);
    Curr_Index.clear();
    if (!Curr_Rack.isEmpty()) {
        for (int i = 0; i < lst_os->count(); ++i) {
            if (lst_os->item(i)->text() == Curr_Rack) {
                Curr_Index = QString::number(i);
                break;
            }
        }
    }
    return true;
}

// Finds the loaded rack in the list and, for PREV or NEXT, returns its neighbour and sets
// Sel_Index to that row: with racks A, B, C and B loaded, NEXT gives C and Sel_Index 2. At the
// first or last row, for any other action or when the rack is not listed, the loaded description
// comes back and Sel_Index is left alone.
QString Form_Search::stepFromCurrentRack() {
    const QString current = m_ctx.rack().Rack_Desc;
    for (int i = 0; i < lst_os->count(); ++i) {
        if (lst_os->item(i)->text() != current)
            continue;
        if (Search_Action == QLatin1String("PREV") && i > 0) {
            Sel_Index = i - 1;
            return lst_os->item(i - 1)->text();
        }
        if (Search_Action == QLatin1String("NEXT") && i < lst_os->count() - 1) {
            Sel_Index = i + 1;
            return lst_os->item(i + 1)->text();
        }
        return current;
    }
    return current;
}

// Makes the automatic choice. Row 0 is selected first, so without a step or a match the first rack
// is taken; when results are already saved no step is tried at all.
void Form_Search::Timer1_Timer() {
    Timer1.stop();
    // With no racks listed nothing can be taken: the run ends with Sel_Rack still empty.
    if (lst_os->count() == 0) {
        finish();
        return;
    }
    lst_os->setCurrentRow(0);
    if (!m_state.Results_Saved) {
        Found_Rack = stepFromCurrentRack();
        // A step is applied only when no Curr_Rack was given; with Curr_Rack, lbl_getRack_Click
        // moves to its row instead.
        if (Curr_Rack.isEmpty() && Found_Rack != m_ctx.rack().Rack_Desc && Sel_Index >= 0) {
            lst_os->setCurrentRow(Sel_Index);
        } else if (Curr_Rack.isEmpty()) {
            // No step possible (first or last rack): stay on the current rack when it is listed.
            const QList<QListWidgetItem*> current =
                lst_os->findItems(m_ctx.rack().Rack_Desc, Qt::MatchExactly);
            if (!current.isEmpty())
                lst_os->setCurrentItem(current.first());
        }
    }
    Rack_Index = lst_os->currentRow();
    lbl_getRack_Click();
}

void Form_Search::lbl_getRack_Click() {
    // The rack result set is closed before anything else, even when nothing ends up selected.
    m_racks.close();
    if (!Curr_Rack.isEmpty() && !Curr_Index.isEmpty())
        lst_os->setCurrentRow(Curr_Index.toInt());
    // The list's current row is 0 as soon as it has the focus, chosen or not: only a selected
    // rack is taken.
    if (lst_os->selectedItems().isEmpty())
        return;
    // Sel_Index, Sel_Rack and Rack_Index all come from the current row; finish() then ends the
    // run.
    Sel_Index = lst_os->currentRow();
    Sel_Rack = Sel_Index >= 0 ? lst_os->item(Sel_Index)->text() : QString();
    Rack_Index = Sel_Index;
    finish();
}

// Rewrites the typed number through paddedLabNumber, asks Rack which rack holds that sample and
// ends the run only when the answer differs from the loaded rack. Sample_Found answers with the
// loaded rack when no rack holds the sample, so such a number leaves the window open.
void Form_Search::lbl_Go_Click() {
    m_ctx.touch();
    if (txt_wo->text().isEmpty())
        return;
    txt_wo->setText(paddedLabNumber(txt_wo->text()));
    Found_Rack = m_ctx.rack().Sample_Found(txt_wo->text(), m_ctx.Test_Group);
    if (Found_Rack != m_ctx.rack().Rack_Desc) {
        Search_LabNo = txt_wo->text();
        Found_By_Sample = true;
        Sel_Rack = Found_Rack;
        m_racks.close();
        finish();
    }
}

void Form_Search::lbl_no_Click(int digit) {
    m_ctx.touch();
    // Appends the digit only while fewer than eight are shown, so a ninth press is ignored.
    if (txt_wo->text().size() < 8)
        txt_wo->setText(txt_wo->text() + QString::number(digit));
}

void Form_Search::lbl_Clear_Click() {
    txt_wo->clear();
}

void Form_Search::lbl_Refresh_Click() {
    m_ctx.touch();
    // Refilling also recomputes Curr_Index and updates the shared found flag.
    m_state.Racks_Found = Fill_Rack_List(m_ctx.Test_Group);
}

// Leaving clears the outputs, so the caller sees Sel_Rack empty and Sel_Index -1.
void Form_Search::lbl_exit_Click() {
    m_racks.close();
    Sel_Rack.clear();
    Sel_Index = -1;
    finish();
}
