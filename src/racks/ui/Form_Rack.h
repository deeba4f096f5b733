#pragma once

#include "racks/RackSession.h"
#include "racks/RackView.h"
#include "shell/ui/UiClickLabel.h"

#include <QFrame>
#include <QVector>
#include <QWidget>
#include <array>
#include <optional>

class AppContext;

// One position's tile: its shape, the sample label, two text lines and three status pictures.
struct RackTile {
    QFrame* shape = nullptr;
    ClickLabel* lbl_sample = nullptr;
    ClickLabel* lbl_Info = nullptr;
    ClickLabel* lbl_Result = nullptr;
    ClickLabel* img_sample_status_screen = nullptr;
    ClickLabel* img_sample_status_water = nullptr;
    ClickLabel* img_sample_status_picture = nullptr;
    Rgb border{44, 61, 77};
    Rgb back{91, 101, 110};
};

// The rack window: the rack being worked on with one tile per position, the navigation and
// priority buttons, save and exit. The flows are RackSession's; this window draws the session
// and forwards its touches, and shows the search window when the session asks.
class Form_Rack : public QWidget, private RackSearchDisplay {
    Q_OBJECT
public:
    explicit Form_Rack(AppContext& ctx, QWidget* parent = nullptr);
    ~Form_Rack() override;

    RackSession& session() { return m_session; }
    RackWindowState& state;

    void Form_Load();
    void Init_Rack_Position(int index);
    void Resize_Rack();
    void bttn_Nav_Click(int Index);
    void Rack_Pos_Activate(int index);
    void Rack_Pos_DeActivate(int index);
    void lbl_status_update();
    void lbl_sample_Click(int index);
    void priority_Click(const QString& priority);
    void img_Priority_Click();
    void img_save_Click();
    void lbl_exit_Click();
    void drawRack();
    void drawControls();

    QLabel* lbl_rackDesc;
    QLabel* lbl_RackDate;
    QLabel* lbl_RackStatus;
    QLabel* img_ptr;
    QLabel* lbl_ActiveWo;
    QFrame* shp_header;
    QWidget* tileArea;
    QVector<RackTile> tiles;
    std::array<ClickLabel*, 3> bttn_Nav{};
    ClickLabel* img_Priority;
    ClickLabel* img_retest;
    ClickLabel* img_rush;
    ClickLabel* img_urgent;
    ClickLabel* img_critical;
    ClickLabel* img_save;
    ClickLabel* img_Exit;
    ClickLabel* lbl_exit;

    ClickLabel* activePriorityButton() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void waitForAutomaticChoice(RackSearch& search) override;
    void chooseShown(RackSearch& search) override;
    void ensureTiles(int count);
    void paintTile(int index, Rgb border, Rgb back);
    ClickLabel* priorityButton(const QString& priority) const;
    QString picture(const QString& name) const;

    AppContext& m_ctx;
    RackSession& m_session;
    Rgb m_selectedBack{44, 61, 77};
    // What is drawn of the session's controls, to redraw pictures only when they change.
    std::optional<QStringList> m_drawnPriorities;
    QString m_drawnActive;
    QString m_drawnSave;
    bool m_loaded = false;
};
