#pragma once

#include "racks/RackSearch.h"
#include "seams/ui/UiClickLabel.h"

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <array>

class AppContext;

// The modal window in which the technician chooses the rack to work on: the outstanding racks,
// or a sample's lab number typed on a digit pad. The choice itself is RackSearch's; this window
// draws it and forwards the touches.
class Form_Search : public QDialog {
    Q_OBJECT
public:
    Form_Search(AppContext& ctx, RackSearch& search, QWidget* owner = nullptr);

    RackSearch& search() { return m_search; }

    // Loads the search and draws it; true when the choice is to be made automatically.
    bool load();

    void lbl_getRack_Click();
    void lbl_Go_Click();
    void lbl_no_Click(int digit);
    void lbl_Clear_Click();
    void lbl_Refresh_Click();
    void lbl_exit_Click();

    QListWidget* lst_os;
    QLineEdit* txt_wo;
    std::array<ClickLabel*, 10> lbl_no{};
    ClickLabel* lbl_Go;
    ClickLabel* lbl_Clear;
    ClickLabel* lbl_Refresh;
    ClickLabel* lbl_getRack;
    ClickLabel* lbl_exit;

private:
    void drawList();
    // Closes the window once the search has its answer.
    void finishWhenChosen();

    RackSearch& m_search;
};
