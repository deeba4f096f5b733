/*
 * Shows a modal dialog for picking a rack and mirrors a RackSearch without keeping any choice
 * state of its own. Each touch calls one RackSearch method, then redraws the list or the read-only
 * entry box from the search's fields. After getRack, Go and exit, finishWhenChosen asks the search
 * whether it has finished and, if so, hides the dialog and ends it with Accepted. load() must run
 * for the list to show the outstanding racks, since the constructor draws whatever the search
 * holds at that point.
 */
#include "racks/ui/Form_Search.h"

#include "seams/AppContext.h"
#include "seams/ui/UiHelpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

Form_Search::Form_Search(AppContext& ctx, RackSearch& search, QWidget* owner)
    : QDialog(owner), m_search(search) {
    setObjectName(QStringLiteral("Form_Search"));
    setWindowTitle(QStringLiteral("Racks"));
    setModal(true);
    const Palette& p = ctx.palette();
    setBackColour(this, p.clr_Navy);

    lst_os = new QListWidget(this);
    lst_os->setObjectName(QStringLiteral("lst_os"));
    lst_os->setStyleSheet(QStringLiteral("QListWidget { background: rgb(44,61,77); }"));
    Set_Font(lst_os, QString(), QStringLiteral("Eurostile"), 22, true, p.clr_White);
    // A double-click takes the rack exactly as the TAKE RACK button does.
    connect(lst_os, &QListWidget::itemDoubleClicked, this, [this] { lbl_getRack_Click(); });

    txt_wo = new QLineEdit(this);
    txt_wo->setObjectName(QStringLiteral("txt_wo"));
    // Read-only because the box only ever shows m_search.entry, which changes through the digit
    // pad and CLR.
    txt_wo->setReadOnly(true);
    txt_wo->setStyleSheet(QStringLiteral("background: rgb(44,61,77); border: 1px solid white;"));
    Set_Font(txt_wo, QString(), QStringLiteral("Eurostile"), 26, true, p.clr_White);

    auto makeTarget = [this, &p](const QString& name, const QString& caption) {
        return makeTouchTarget(this, name, caption, p.clr_White, p.clr_LightBlue, 14,
                               QSize(scaled(64), scaled(52)));
    };
    auto* pad = new QGridLayout;
    // Digits 1 to 9 fill three rows of three, row (d-1)/3 and column (d-1)%3: 5 lands at row 1,
    // column 1 and 9 at row 2, column 2. 0 sits at row 3, column 1, between CLR and GO.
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
    // The stretch factors give the list side three fifths of the width and the pad side two
    // fifths.
    layout->addLayout(left, 3);
    layout->addLayout(right, 2);

    resize(scaled(629), scaled(375));
    drawList();
}

bool Form_Search::load() {
    // The list is drawn after the search loads, so rows that load found are shown even when the
    // choice turns out to be automatic.
    const bool automatic = m_search.load();
    drawList();
    return automatic;
}

void Form_Search::drawList() {
    lst_os->clear();
    lst_os->addItems(m_search.racks);
    // The current row is restored only when it names an existing row, so -1 or a stale index
    // leaves no row current.
    if (m_search.currentRow >= 0 && m_search.currentRow < lst_os->count())
        lst_os->setCurrentRow(m_search.currentRow);
    txt_wo->setText(m_search.entry);
}

void Form_Search::finishWhenChosen() {
    if (!m_search.finished())
        return;
    hide();
    // done(QDialog::Accepted) ends a running exec() with the Accepted result. With the window
    // hidden, done is skipped once a result other than 0 has already been set.
    if (isVisible() || result() == 0)
        done(QDialog::Accepted);
}

void Form_Search::lbl_getRack_Click() {
    // The list's current row is 0 as soon as it has the focus, chosen or not: only a selected
    // rack is taken.
    m_search.takeRack(lst_os->selectedItems().isEmpty() ? -1 : lst_os->currentRow());
    // The whole list is redrawn because taking a rack can change the racks, the current row and
    // the entry.
    drawList();
    finishWhenChosen();
}

void Form_Search::lbl_Go_Click() {
    // The search reads the lab number it holds in entry, not the box text; only the entry is
    // redrawn afterwards.
    m_search.findLabNumber();
    txt_wo->setText(m_search.entry);
    finishWhenChosen();
}

void Form_Search::lbl_no_Click(int digit) {
    m_search.digit(digit);
    // The box is set from the search's entry and not appended to, so it shows whatever the search
    // kept of the digit.
    txt_wo->setText(m_search.entry);
}

void Form_Search::lbl_Clear_Click() {
    m_search.clearEntry();
    txt_wo->clear();
}

void Form_Search::lbl_Refresh_Click() {
    // Refresh reloads the search's racks and redraws the list without closing the window.
    m_search.refresh();
    drawList();
}

void Form_Search::lbl_exit_Click() {
    m_search.exit();
    // The window closes only if the search counts exit as finished.
    finishWhenChosen();
}
