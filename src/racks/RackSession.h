#pragma once

#include "racks/RackView.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <memory>

class AppContext;
class Employee;
class Rack;
struct BenchStation;
class RackSearch;

// What the rack session needs of the bath: a sample of the rack sent to a bath position.
class RackBench {
public:
    virtual ~RackBench() = default;
    // True when the bath takes the sample at the rack position index (0-based).
    virtual bool takeSample(int index, const QString& sampleId, const QString& status) = 0;
};

// What the rack session needs of the login state.
class RackLogin {
public:
    virtual ~RackLogin() = default;
    // The values of the rack being worked on are forgotten (the rack window goes).
    virtual void Reset_Search_Globals() = 0;
    // The technician leaves the program.
    virtual void App_Exit() = 0;
};

// How the search for a rack is shown: a short wait while a step is chosen without a window, or
// the search window in which the technician chooses.
class RackSearchDisplay {
public:
    virtual ~RackSearchDisplay() = default;
    // Waits before the automatic choice; the technician's touches meanwhile are dropped.
    virtual void waitForAutomaticChoice(RackSearch& search) = 0;
    // Shows the search window until the choice is made or the window is closed.
    virtual void chooseShown(RackSearch& search) = 0;
};

// The rack window's state and flows: the rack being worked on, navigating to another rack (it
// is the only place where racks are loaded, acquired and released), the priority filter,
// sending a sample to the bath, saving and leaving. The rack window draws this and forwards its
// touches here.
class RackSession : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinTiles = 20;

    RackSession(AppContext& ctx, Rack& rack, Employee& employee, BenchStation& station);
    ~RackSession() override;

    // Seams.
    void setBench(RackBench* bench) { m_bench = bench; }
    RackBench* bench() const { return m_bench; }
    void setLogin(RackLogin* login) { m_login = login; }
    RackLogin* login() const { return m_login; }
    void setSearchDisplay(RackSearchDisplay* display) { m_display = display; }
    RackSearchDisplay* searchDisplay() const { return m_display; }

    RackWindowState state;

    // A position as the rack window shows it, fixed when the rack is drawn.
    struct Position {
        QString sampleNumber;
        // Init_Status for a position marked saved, else Status; empty for an empty position.
        QString status;
        // Per test of the screening stations: screen, water, picture done.
        std::array<bool, 3> done{};
    };

    // What the window shows.
    QVector<Position> positions;
    int shownPositions = kMinTiles;
    bool pointerShown = false;
    std::array<bool, 3> navShown{true, true, true}; // PREV, NEXT, FIND
    bool priorityShown = true;                      // ALL
    QStringList priorities; // the priority buttons shown, in the LIMS's order
    QString activePriority;
    QString rackDate;
    QString rackStatus;
    // The save button: "idle" or "on".
    QString saveState = QStringLiteral("idle");

    void Form_Load();
    void Reset_Interface();
    void Refresh_Priority();
    bool Requires_saving();
    void Get_Racks(int Index, const QString& sRackName);
    void bttn_Nav_Click(int Index);
    // True when the sample went to the bath and its position is selected.
    bool lbl_sample_Click(int index);
    void openSampleByNumber(const QString& labNumber);
    // False when no rack has samples of the priority.
    bool priority_Click(const QString& priority);
    void img_Priority_Click();
    void img_save_Click();
    void lbl_exit_Click();
    void img_Exit_Click();
    // Shows the rack as loaded now: its positions are taken for the window and drawn.
    void showLoadedRack();
    // The selected position has all the tests of the employee's station done.
    bool selectedComplete() const;
    bool navigating() const { return m_navigating; }

signals:
    // The rack (its header and all positions) is to be redrawn.
    void rackChanged();
    // Buttons, header texts or the selection changed.
    void controlsChanged();
    // A position is selected (deselected: -1 as index before the new one).
    void positionDeselected(int index);
    void positionSelected(int index);

private:
    void takePositions();

    AppContext& m_ctx;
    Rack& m_rack;
    Employee& m_employee;
    BenchStation& m_station;
    RackBench* m_bench = nullptr;
    RackLogin* m_login = nullptr;
    RackSearchDisplay* m_display = nullptr;
    // A navigation is under way (bttn_Nav_Click); a sample found by number is being opened.
    bool m_navigating = false;
    bool m_openingFound = false;
};
