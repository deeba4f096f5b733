/*
 * Lists the racks of the station's test group and settles which one to work on. The choice is made
 * either at once (a PREV or NEXT step, or FIND with a current rack) or through the search window's
 * row, lab number or exit. load must run first: it saves the login activity state, sets IDLE and
 * fills racks, and the destructor restores that state. Each way of ending sets m_finished, and the
 * caller then reads Sel_Rack, Sel_Index, Rack_Index, Rack_Count and Found_By_Sample.
 */
#include "racks/RackSearch.h"

#include "racks/Rack.h"
#include "seams/Activity.h"
#include "seams/AppContext.h"
#include "seams/BenchWaiter.h"
#include "settings/BenchStation.h"

#include <cmath>

RackSearch::RackSearch(AppContext& ctx, Rack& rack, BenchStation& station, RackWindowState& state)
    : m_ctx(ctx), m_rack(rack), m_station(station), m_state(state) {}

// Only a search that ran load has saved a state to put back.
RackSearch::~RackSearch() {
    if (m_loaded) {
        m_ctx.activity().setState(m_savedState);
        m_ctx.touch();
    }
}

bool RackSearch::load() {
    m_loaded = true;
    m_finished = false;
    m_savedState = m_ctx.activity().state();
    m_ctx.activity().setState(QStringLiteral("IDLE"));
    if (Search_Action.isEmpty())
        Search_Action = QStringLiteral("FIND");
    // Outputs are reset so nothing of an earlier search is taken; Sel_Index -1 means no row.
    Search_LabNo.clear();
    Sel_Rack.clear();
    Sel_Index = -1;
    Rack_Count = 0;
    Rack_Index = 0;
    const BenchWaiter::Words words(m_ctx.waiter(), QStringLiteral("Loading the rack list…"));
    const bool filled = Fill_Rack_List(m_station.Test_Group);
    m_state.Racks_Found = filled;
    // PREV and NEXT are automatic even when the list has no rows; chooseAutomatically then ends
    // without a rack.
    m_automatic =
        filled &&
        (Search_Action == QLatin1String("PREV") || Search_Action == QLatin1String("NEXT") ||
         (!racks.isEmpty() && !Curr_Rack.isEmpty() && Search_Action == QLatin1String("FIND")));
    return m_automatic;
}

bool RackSearch::Fill_Rack_List(const QString& testGroup) {
    racks.clear();
    currentRow = -1;
    Rack_Count = 0;
    m_racks = m_rack.Get_Samples(testGroup.trimmed(), m_state.Priority_Filter);
    // Without columns the list stays empty with Rack_Count 0, and load and refresh record
    // Racks_Found as false.
    if (!m_racks.hasColumns())
        return false;
    for (; !m_racks.atEnd(); m_racks.moveNext()) {
        racks.append(m_racks.text(QStringLiteral("RACK_DESC")).trimmed());
        ++Rack_Count;
    }
    m_racks.moveFirst();
    if (racks.size() == 1)
        currentRow = 0;
    Curr_Index.clear();
    // Curr_Index holds Curr_Rack's row as text, for example "2", or stays empty when that rack
    // isn't listed; takeRack prefers it to the row it is given.
    if (!Curr_Rack.isEmpty()) {
        const qsizetype row = racks.indexOf(Curr_Rack);
        if (row >= 0)
            Curr_Index = QString::number(row);
    }
    return true;
}

// Steps from the loaded rack's description, not from Curr_Rack. With racks A, B, C and B loaded,
// NEXT sets Sel_Index 2 and returns C. With C loaded, NEXT returns C and leaves Sel_Index as it
// was.
QString RackSearch::stepFromCurrentRack() {
    const QString current = m_rack.Rack_Desc;
    const qsizetype i = racks.indexOf(current);
    if (i < 0)
        return current;
    if (Search_Action == QLatin1String("PREV") && i > 0) {
        Sel_Index = int(i - 1);
        return racks.at(i - 1);
    }
    if (Search_Action == QLatin1String("NEXT") && i < racks.size() - 1) {
        Sel_Index = int(i + 1);
        return racks.at(i + 1);
    }
    return current;
}

void RackSearch::chooseAutomatically() {
    if (racks.isEmpty()) {
        m_finished = true;
        return;
    }
    currentRow = 0;
    // The step is tried only while Results_Saved is false; otherwise the first row is taken.
    if (!m_state.Results_Saved) {
        Found_Rack = stepFromCurrentRack();
        if (Curr_Rack.isEmpty() && Found_Rack != m_rack.Rack_Desc && Sel_Index >= 0) {
            currentRow = Sel_Index;
        } else if (Curr_Rack.isEmpty()) {
            // No step possible (first or last rack): stay on the current rack when it is listed.
            const qsizetype current = racks.indexOf(m_rack.Rack_Desc);
            if (current >= 0)
                currentRow = int(current);
        }
    }
    Rack_Index = currentRow;
    takeRack(currentRow);
}

void RackSearch::takeRack(int selectedRow) {
    m_racks.close();
    // A listed Curr_Rack outweighs the row passed in.
    if (!Curr_Rack.isEmpty() && !Curr_Index.isEmpty()) {
        currentRow = Curr_Index.toInt();
        selectedRow = currentRow;
    }
    // Only a selected rack is taken.
    if (selectedRow < 0 || selectedRow >= racks.size())
        return;
    currentRow = selectedRow;
    Sel_Index = selectedRow;
    Sel_Rack = racks.at(selectedRow);
    Rack_Index = Sel_Index;
    m_finished = true;
}

void RackSearch::findLabNumber() {
    m_ctx.touch();
    if (entry.isEmpty())
        return;
    // Padded before the lookup, so "123" becomes "00000123".
    entry = paddedLabNumber(entry);
    Found_Rack = m_rack.Sample_Found(entry, m_station.Test_Group);
    // A lab number on the rack already loaded changes nothing, and the window stays open.
    if (Found_Rack != m_rack.Rack_Desc) {
        Search_LabNo = entry;
        Found_By_Sample = true;
        Sel_Rack = Found_Rack;
        m_racks.close();
        m_finished = true;
    }
}

void RackSearch::digit(int digit) {
    m_ctx.touch();
    // Eight digits at most, the width paddedLabNumber pads to.
    if (entry.size() < 8)
        entry += QString::number(digit);
}

void RackSearch::clearEntry() {
    entry.clear();
}

void RackSearch::refresh() {
    m_ctx.touch();
    m_state.Racks_Found = Fill_Rack_List(m_station.Test_Group);
}

void RackSearch::exit() {
    m_racks.close();
    // An empty Sel_Rack makes Get_Racks load nothing.
    Sel_Rack.clear();
    Sel_Index = -1;
    m_finished = true;
}
