#pragma once

#include "racks/RackView.h"
#include "shell/UiClickLabel.h"

#include <QFrame>
#include <QVector>
#include <QWidget>
#include <array>

class AppContext;
struct Windows;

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
    QString sampleNumber; // the sample's number as the caption shows it
};

// The rack window: the rack being worked on with one tile per position, the navigation and
// priority buttons, save and exit. It is the only place where racks are loaded, acquired and
// released.
class Form_Rack : public QWidget {
    Q_OBJECT
public:
    Form_Rack(AppContext& ctx, Windows& windows, QWidget* parent = nullptr);
    ~Form_Rack() override;

    RackWindowState state;

    void Form_Load();
    void Reset_Interface();
    void Init_Rack_Position(int index);
    void Resize_Rack();
    void Save_bttn_toggle(bool isOn);
    void Refresh_Priority();
    bool Requires_saving();
    void Get_Racks(int Index, const QString& sRackName);
    void bttn_Nav_Click(int Index);
    void Rack_Pos_Activate(int index);
    void Rack_Pos_DeActivate(int index);
    void lbl_status_update();
    void lbl_sample_Click(int index);
    void openSampleByNumber(const QString& labNumber);
    void priority_Click(const QString& priority);
    void img_Priority_Click();
    void img_save_Click();
    void lbl_exit_Click();
    void img_Exit_Click();
    void drawRack();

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

    ClickLabel* activePriorityButton() const { return m_activePriority; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ensureTiles(int count);
    void paintTile(int index, Rgb border, Rgb back);
    ClickLabel* priorityButton(const QString& priority) const;
    QString picture(const QString& name) const;

    AppContext& m_ctx;
    Windows& m_windows;
    ClickLabel* m_activePriority = nullptr;
    Rgb m_selectedBack{44, 61, 77};
    // A navigation is under way (bttn_Nav_Click); a sample found by number is being opened.
    bool m_navigating = false;
    bool m_openingFound = false;
    bool m_loaded = false;
};
