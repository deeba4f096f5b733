#pragma once

#include "db/ResultSet.h"
#include "racks/RackView.h"

#include <QString>
#include <QStringList>

class AppContext;
class Rack;
struct BenchStation;

// Choosing the rack to work on: the outstanding racks of the test group (filtered by priority),
// a step to the previous or next rack, or the rack that holds a lab number typed on the digit
// pad. The search window draws this and forwards its touches here; a step is chosen without the
// window (chooseAutomatically).
class RackSearch {
public:
    RackSearch(AppContext& ctx, Rack& rack, BenchStation& station, RackWindowState& state);
    // Puts back the login state held while the search ran.
    ~RackSearch();
    RackSearch(const RackSearch&) = delete;
    RackSearch& operator=(const RackSearch&) = delete;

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

    // The listed racks' descriptions and the row chosen in the list (-1: none).
    QStringList racks;
    int currentRow = -1;
    // The lab number typed on the digit pad.
    QString entry;

    // Lists the racks; true when the choice is to be made automatically (a step, or FIND with a
    // current rack), after a short wait.
    bool load();
    bool automatic() const { return m_automatic; }
    // The choice has been made (or the search closed).
    bool finished() const { return m_finished; }

    bool Fill_Rack_List(const QString& testGroup);
    // The automatic choice: the step from the current rack, else the first listed.
    void chooseAutomatically();
    QString stepFromCurrentRack();
    // TAKE RACK with the row the technician selected (-1: none selected).
    void takeRack(int selectedRow);
    void findLabNumber();
    void digit(int digit);
    void clearEntry();
    void refresh();
    void exit();

private:
    AppContext& m_ctx;
    Rack& m_rack;
    BenchStation& m_station;
    RackWindowState& m_state;
    QString Found_Rack;
    QString Curr_Index;
    QString m_savedState;
    ResultSet m_racks;
    bool m_loaded = false;
    bool m_automatic = false;
    bool m_finished = false;
};
