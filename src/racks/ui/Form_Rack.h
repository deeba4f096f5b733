#pragma once

#include "racks/RackSession.h"
#include "racks/RackView.h"
#include "seams/ui/UiClickLabel.h"

#include <QFrame>
#include <QHash>
#include <QPixmap>
#include <QVector>
#include <QWidget>
#include <array>
#include <optional>

class AppContext;
class Employee;
class Rack;

// One position's tile, painted as one widget: a rounded box with a 3-pixel border, the sample
// number, two text lines and three status pictures, each where a label of its own used to sit
// (a rack of 100 samples made 700 widgets). A touch on any of them is a touch on the tile.
class RackTileView : public QWidget {
    Q_OBJECT
public:
    explicit RackTileView(QWidget* parent = nullptr);

    void setColours(Rgb back, Rgb border);
    void setSample(const QString& text, bool shown);
    void setInfo(const QString& text);
    void setResult(const QString& text);
    void setTextColours(Rgb sample, Rgb info, Rgb result);
    // The screening pictures (screen, water, picture); a null picture keeps the one shown.
    void setPictures(bool shown, const std::array<QPixmap, 3>& pictures);

    QString sampleText() const { return m_sample; }
    bool sampleShown() const { return m_sampleShown; }
    QString infoText() const { return m_info; }
    QString resultText() const { return m_result; }
    bool picturesShown() const { return m_picturesShown; }
    Rgb sampleColour() const { return m_sampleColour; }
    Rgb infoColour() const { return m_infoColour; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool touches(const QPoint& point) const;

    QFont m_sampleFont;
    QFont m_lineFont;
    QRect m_sampleRect, m_infoRect, m_resultRect;
    std::array<QRect, 3> m_pictureRects;
    bool m_painted = false;
    Rgb m_back{91, 101, 110};
    Rgb m_border{44, 61, 77};
    QString m_sample;
    bool m_sampleShown = true;
    QString m_info;
    QString m_result;
    Rgb m_sampleColour{255, 255, 255};
    Rgb m_infoColour{233, 176, 25};
    Rgb m_resultColour{255, 255, 255};
    bool m_picturesShown = false;
    std::array<QPixmap, 3> m_pictures;
};

// One position's tile and the colours it was painted with.
struct RackTile {
    RackTileView* shape = nullptr;
    Rgb border{44, 61, 77};
    Rgb back{91, 101, 110};
};

// The rack window: the rack being worked on with one tile per position, the navigation and
// priority buttons, save and exit. The flows are RackSession's; this window draws the session
// and forwards its touches, and shows the search window when the session asks.
class Form_Rack : public QWidget, private RackSearchDisplay {
    Q_OBJECT
public:
    Form_Rack(AppContext& ctx, RackSession& session, const Rack& rack, const Employee& employee,
              QWidget* parent = nullptr);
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
    // A screening picture, read from disk once (a null picture when missing).
    const QPixmap& statusPicture(const QString& name);

    AppContext& m_ctx;
    RackSession& m_session;
    const Rack& m_rack;
    const Employee& m_employee;
    Rgb m_selectedBack{44, 61, 77};
    // What is drawn of the session's controls, to redraw pictures only when they change.
    std::optional<QStringList> m_drawnPriorities;
    QString m_drawnActive;
    QString m_drawnSave;
    bool m_loaded = false;
    QHash<QString, QPixmap> m_statusPictures;
};
