/*
 * Runs the rack window's flows on the Rack model. What the window shows is kept in public fields
 * and the shared RackWindowState, and rackChanged or controlsChanged is emitted after they change.
 * A navigation puts the current rack back (status PUT) and asks about unsaved edits; Get_Racks
 * then runs a RackSearch, loads the chosen rack and takes it (status GET). A touched tile goes to
 * the bath through RackBench, and leaving goes through RackLogin. Each of the three seams may be
 * unset and is checked before use.
 */
#include "racks/RackSession.h"

#include "employee/Employee.h"
#include "racks/Rack.h"
#include "racks/RackSearch.h"
#include "seams/AppContext.h"
#include "seams/Dialogs.h"
#include "seams/Messages.h"
#include "settings/BenchStation.h"
#include "settings/LabCode.h"

#include <QLocale>

namespace {

// Trims and ignores case: " rush" counts, "NORMAL" does not.
bool isPriorityWord(const QString& priority) {
    const QString word = priority.trimmed().toUpper();
    return word == QLatin1String("RETEST") || word == QLatin1String("RUSH") ||
           word == QLatin1String("URGENT") || word == QLatin1String("CRITICAL");
}

} // namespace

RackSession::RackSession(AppContext& ctx, Rack& rack, Employee& employee, BenchStation& station)
    : m_ctx(ctx), m_rack(rack), m_employee(employee), m_station(station) {
    // Twenty empty positions let the window draw a rack before any is loaded.
    positions.resize(kMinTiles);
}

RackSession::~RackSession() = default;

void RackSession::takePositions() {
    const Rack& rack = m_rack;
    const QString station = m_employee.Station;
    const bool screening =
        station == QLatin1String("SCREEN") || station == QLatin1String("SCREENING");
    // The list only grows, and entries past shownPositions are refilled too. Only screening
    // stations refill done; other stations keep it as it was.
    positions.resize(std::max(shownPositions, int(positions.size())));
    for (int i = 0; i < positions.size(); ++i) {
        Position& shown = positions[i];
        // Rack positions are 1-based.
        const RackPositions* position = rack.Pos(i + 1);
        shown.status =
            position ? (position->isSaved ? position->Init_Status : position->Status) : QString();
        shown.sampleNumber = position ? position->Sample_Desc : QString();
        // The screening pictures show each test ready, or done for a finished sample.
        if (screening) {
            const bool done = shown.status == QLatin1String("DONE");
            shown.done = {done, done, done};
        }
    }
}

void RackSession::Form_Load() {
    rackDate.clear();
    rackStatus.clear();
    state.Priority_Filter.clear();
    state.Selected_Pos = -1;
    emit controlsChanged();
    Refresh_Priority();
    // Index 1 is NEXT with no current rack, so the rack is chosen without the search window
    // whenever the list fills.
    bttn_Nav_Click(1);
}

void RackSession::Refresh_Priority() {
    priorities.clear();
    // Without a test group no buttons are listed, and priorityShown keeps its value.
    if (m_station.Test_Group.isEmpty()) {
        emit controlsChanged();
        return;
    }
    ResultSet rs =
        m_rack.Get_Rack_Priority(QString::fromLatin1(kLaboratoryCode), m_station.Test_Group);
    if (rs.hasColumns()) {
        priorityShown = true;
        for (; !rs.atEnd(); rs.moveNext()) {
            const QString priority = rs.text(QStringLiteral("PRIORITY")).trimmed();
            // Only the four priority words are kept, at most four of them, in the result set's
            // order.
            if (!isPriorityWord(priority) || priorities.size() >= 4)
                continue;
            priorities.append(priority);
        }
    }
    rs.close();
    emit controlsChanged();
}

bool RackSession::Requires_saving() {
    if (state.Edited_Sample.isEmpty() || state.Results_Saved)
        return false;
    const QString previous = m_ctx.statusText();
    const int answer = m_ctx.dialogs().yesNo(QStringLiteral("SAVE EDITED RESULTS?"), 0, 0);
    Show_Message(m_ctx, previous);
    // Yes and No both let the caller go on; any other answer stops it.
    return answer != AnswerYes && answer != AnswerNo;
}

void RackSession::Get_Racks(int Index, const QString& sRackName) {
    static const char* const kNavTags[3] = {"PREV", "NEXT", "FIND"};
    // Indices 0, 1 and 2 are PREV, NEXT and FIND; any other index gives FIND.
    const QString action =
        Index >= 0 && Index < 3 ? QString::fromLatin1(kNavTags[Index]) : QStringLiteral("FIND");
    // The search lives only in this call; its destructor gives back the login state before
    // Get_Racks returns.
    RackSearch search(m_ctx, m_rack, m_station, state);
    search.Curr_Rack = sRackName;
    search.Search_Action = action;
    if (search.load()) {
        if (m_display)
            m_display->waitForAutomaticChoice(search);
        // The choice is made even without a display, just without the wait.
        search.chooseAutomatically();
    } else {
        // The wait box stays always on top; it must not cover the window that waits here.
        const QString previous = Show_Message(m_ctx, QString());
        if (m_display)
            m_display->chooseShown(search);
        Show_Message(m_ctx, previous);
    }
    const QString selected = search.Sel_Rack;
    Rack& rack = m_rack;
    // When nothing was chosen, the rack on screen stays, although bttn_Nav_Click may already have
    // put it back.
    if (m_station.Test_Group.isEmpty() || selected.isEmpty())
        return;
    // A newly loaded rack starts with nothing edited or selected.
    state.Results_Saved = false;
    state.Edited_Sample.clear();
    rack.Initialize_pos();
    state.Selected_Pos = -1;
    pointerShown = true;
    state.Rack_List_Index = search.Sel_Index;
    rack.Rack_Desc = selected;
    rack.Rack_Load(rack.Rack_Desc, m_station.Test_Group);
    showLoadedRack();
    rackDate = QLocale().toString(rack.Rack_Date, QLocale::ShortFormat);
    rackStatus = rack.Rack_Status;
    // The rack is taken (GET) only when the load gave it an id.
    if (!rack.Rack_id.isEmpty())
        rack.Rack_Status_Update(QStringLiteral("GET"));
    saveState = QStringLiteral("idle");
    if (search.Found_By_Sample) {
        // FIND stays: the technician may look for the next sample by number at once.
        navShown[0] = false;
        navShown[1] = false;
        emit controlsChanged();
        // m_openingFound lets lbl_sample_Click run while m_navigating is still set.
        m_openingFound = true;
        openSampleByNumber(search.Search_LabNo);
        m_openingFound = false;
    } else {
        const int index = search.Rack_Index;
        const int count = search.Rack_Count;
        // With 3 racks and index 0, PREV is hidden and NEXT and FIND are shown; with a single rack
        // all three are hidden.
        navShown[0] = count > 1 && index > 0;
        navShown[1] = count > 1 && index < count - 1;
        navShown[2] = navShown[0] || navShown[1];
        emit controlsChanged();
    }
}

void RackSession::showLoadedRack() {
    // At least 20 tiles, more when the rack holds more positions.
    shownPositions = std::max(kMinTiles, m_rack.posCount());
    takePositions();
    emit rackChanged();
}

void RackSession::bttn_Nav_Click(int Index) {
    // A second request while one runs (a double touch on NEXT) would release and load racks
    // twice: it is ignored.
    if (m_navigating)
        return;
    m_navigating = true;
    // Clears m_navigating on every return.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_navigating};
    m_ctx.touch();
    Show_Message(m_ctx, QStringLiteral("RETRIEVING RACK INFORMATION"));
    Rack& rack = m_rack;
    // The rack is put back before the save question, so this also happens when the question stops
    // the navigation.
    if (!rack.Rack_id.isEmpty())
        rack.Rack_Status_Update(QStringLiteral("PUT"));
    if (!Requires_saving())
        Get_Racks(Index, QString());
    Show_Message(m_ctx, QString());
}

bool RackSession::lbl_sample_Click(int index) {
    // Out-of-range positions and positions without a status are not touchable.
    if (index < 0 || index >= shownPositions || index >= positions.size() ||
        positions[index].status.isEmpty())
        return false;
    // During navigation the rack on screen may already be released.
    if (m_navigating && !m_openingFound)
        return false;
    m_ctx.touch();
    // The old selection goes first, and is -1 when there was none.
    emit positionDeselected(state.Selected_Pos);
    const QString previous =
        Show_Message(m_ctx, m_employee.Station == QLatin1String("VISUAL")
                                ? QStringLiteral("RETRIEVING SCREEN IMAGES")
                                : QStringLiteral("RETRIEVING SAMPLE TESTING DETAILS"));
    Rack& rack = m_rack;
    rackStatus = rack.Rack_Status;
    emit controlsChanged();
    const QString number = positions[index].sampleNumber;
    state.Sel_Sample = number;
    state.Sel_Sample_Kind = QStringLiteral("SAMPLE");
    // Without a bench nothing is accepted.
    const bool accepted =
        m_bench && m_bench->takeSample(index, state.Sel_Sample, positions[index].status);
    if (accepted) {
        // Marked unsaved, so its tile shows Status instead of Init_Status.
        if (RackPositions* position = rack.Pos(index + 1))
            position->isSaved = false;
        state.Results_Saved = false;
        // Kept from the first '0' on: "AB00123" gives "00123", and a number without a zero stays
        // whole.
        const qsizetype zero = number.indexOf(QLatin1Char('0'));
        state.Edited_Sample = zero >= 0 ? number.mid(zero) : number;
        state.Selected_Pos = index;
        saveState = QStringLiteral("on");
        emit positionSelected(index);
        emit controlsChanged();
    } else {
        state.Edited_Sample.clear();
        state.Sel_Sample.clear();
        state.Selected_Pos = -1;
    }
    Show_Message(m_ctx, previous);
    return accepted;
}

void RackSession::openSampleByNumber(const QString& labNumber) {
    // Opens the first tile whose number equals labNumber exactly; when none matches, nothing
    // opens.
    for (int i = 0; i < shownPositions && i < positions.size(); ++i) {
        if (positions[i].sampleNumber == labNumber) {
            lbl_sample_Click(i);
            return;
        }
    }
}

bool RackSession::priority_Click(const QString& priority) {
    m_ctx.touch();
    // Only checks whether any rack has samples of the priority; the filter changes only when one
    // does.
    ResultSet rs = m_rack.Get_Samples(m_station.Test_Group, priority);
    state.Racks_Found = !rs.atEnd();
    rs.close();
    if (!state.Racks_Found) {
        Show_Alert(m_ctx, QStringLiteral("No records found!"));
        return false;
    }
    // Any other priority text leaves no button pressed.
    activePriority = isPriorityWord(priority) ? priority : QString();
    state.Priority_Filter = priority;
    emit controlsChanged();
    // Index 2 is FIND with no current rack, so the search window opens.
    bttn_Nav_Click(2);
    return true;
}

void RackSession::img_Priority_Click() {
    m_ctx.touch();
    if (m_station.Test_Group.isEmpty())
        return;
    state.Priority_Filter.clear();
    activePriority.clear();
    Refresh_Priority();
    // Index 0 is PREV, which is chosen without the search window when the list fills.
    bttn_Nav_Click(0);
}

void RackSession::img_save_Click() {
    if (state.Selected_Pos < 0)
        return;
    m_ctx.touch();
    const QString previous = Show_Message(m_ctx, QStringLiteral("SAVING RESULTS"));
    // Setting the flag is what lets Requires_saving pass without asking.
    state.Results_Saved = true;
    Show_Message(m_ctx, previous);
}

void RackSession::lbl_exit_Click() {
    // Asks about unsaved edits first; img_Exit_Click leaves at once.
    if (!Requires_saving())
        img_Exit_Click();
}

void RackSession::img_Exit_Click() {
    // The rack is put back before leaving.
    Rack& rack = m_rack;
    if (!rack.Rack_id.isEmpty())
        rack.Rack_Status_Update(QStringLiteral("PUT"));
    if (m_login)
        m_login->App_Exit();
}

void RackSession::Reset_Interface() {
    m_rack.Initialize_pos();
    shownPositions = kMinTiles;
    takePositions();
    navShown = {};
    priorityShown = false;
    priorities.clear();
    rackStatus.clear();
    rackDate.clear();
    saveState = QStringLiteral("idle");
    state.Edited_Sample.clear();
    // Set to true, so the next navigation asks nothing.
    state.Results_Saved = true;
    pointerShown = false;
    emit rackChanged();
    emit controlsChanged();
}

bool RackSession::selectedComplete() const {
    const int index = state.Selected_Pos;
    if (index < 0 || index >= positions.size())
        return false;
    const auto& [screen, water, picture] = positions[index].done;
    const QString station = m_employee.Station;
    // SCREENING needs all three tests, VISUAL needs screen and picture, and SPAT needs water. Any
    // other station, SCREEN among them, gives false.
    return (station == QLatin1String("SCREENING") && screen && water && picture) ||
           (station == QLatin1String("VISUAL") && screen && picture) ||
           (station == QLatin1String("SPAT") && water);
}
