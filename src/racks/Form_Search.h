#pragma once

#include "db/ResultSet.h"
#include "racks/RackView.h"
#include "shell/UiClickLabel.h"

#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <array>

class AppContext;

// The modal window in which the technician chooses the rack to work on: the outstanding racks,
// or a sample's lab number typed on a digit pad. It also steps to the previous or next rack
// without ever being seen.
class Form_Search : public QDialog {
    Q_OBJECT
public:
    Form_Search(AppContext& ctx, RackWindowState& state, QWidget* owner = nullptr);
    ~Form_Search() override;

    // In.
    QString Curr_Rack;
    QString Search_Action;
    // Out.
    QString Sel_Rack;
    int Sel_Index = -1;
    int Rack_Index = 0;
    int Rack_Count = 0;
    bool Found_By_Sample = false;
    QString Search_LabNo;

    // Loads the window; true when the choice is made automatically by the timer.
    bool load();
    // Loads and runs the window: automatically (invisible, after the timer) or shown.
    void run();

    bool Fill_Rack_List(const QString& testGroup);
    void Timer1_Timer();
    QString stepFromCurrentRack();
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
    QTimer Timer1;

    bool chosenAutomatically() const { return m_automatic; }

private:
    void finish();

    AppContext& m_ctx;
    RackWindowState& m_state;
    QString Found_Rack;
    QString Curr_Index;
    QString m_savedState;
    ResultSet m_racks;
    bool m_loaded = false;
    bool m_unloaded = false;
    bool m_automatic = false;
    QEventLoop* m_loop = nullptr;
};
