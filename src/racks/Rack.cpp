/*
 * Holds the rack a bench works on and builds the LIMS stored-procedure calls around it. Rack_Load
 * runs the outstanding-tests call for one rack and turns each row into a RackPositions through
 * Rack_Set, padding gaps and short racks with empty positions; each position gets a result record
 * chosen by the employee's station. Rack_Status_Update and releaseHeld send GET and PUT
 * acquisition calls and keep m_holder in step with what the LIMS accepted, so a held rack can be
 * handed back in the name of whoever took it. The remaining members build queries for outstanding
 * racks, priorities, test counts, a sample's rack and the software settings.
 */
#include "racks/Rack.h"

#include "db/Database.h"
#include "db/LimsAnswer.h"
#include "db/LimsValue.h"
#include "db/SqlText.h"
#include "employee/Employee.h"
#include "results/PQM_FDM.h"
#include "results/PrtCount.h"
#include "results/Screen.h"
#include "results/Weights.h"
#include "seams/AppContext.h"
#include "seams/BenchWaiter.h"
#include "seams/Messages.h"
#include "settings/BenchStation.h"
#include "settings/LabCode.h"

namespace {

// Exact, case-sensitive comparison against each word; an empty word list gives false.
bool isOneOf(const QString& value, std::initializer_list<const char*> words) {
    for (const char* word : words) {
        if (value == QLatin1String(word))
            return true;
    }
    return false;
}

} // namespace

Rack::Rack(AppContext& ctx, Employee& employee, BenchStation& station)
    : Settings(ctx.settings()), m_ctx(ctx), m_employee(employee), m_station(station) {
    // Lab_Code is fixed from the built-in laboratory code, apart from the employee's own Lab_Code,
    // which samplesStatement uses.
    Lab_Code = QString::fromLatin1(kLaboratoryCode);
    // The connection comes from the installation, never from a string built into the program.
    m_ctx.limsConnection();
    Load_Software_settings();
    Initialize_pos();
}

Rack::~Rack() = default;

// 1-based: Pos(1) is m_pos[0]; 0, negatives and anything past posCount() give null.
RackPositions* Rack::Pos(int k) {
    if (k < 1 || k > posCount())
        return nullptr;
    return m_pos[std::size_t(k - 1)].get();
}

// Shares the non-const lookup; the const_cast only calls it and changes nothing.
const RackPositions* Rack::Pos(int k) const {
    return const_cast<Rack*>(this)->Pos(k);
}

// Forgets the rack's id and description and drops every position; status, user and station are
// left as they were.
void Rack::Initialize_pos() {
    Rack_id.clear();
    Rack_Desc.clear();
    Pos_Release();
}

void Rack::Pos_Release() {
    m_pos.clear();
}

// Quotes both the rack description and the trimmed test group; a SCALE station adds the weighing
// parameters.
QString Rack::loadStatement(const QString& sId, const QString& sTestGroup) const {
    QString sql = QStringLiteral("exec labrack.dbo.outstanding_rackTests @rack_desc = ") +
                  SqlQuoted(sId) + QStringLiteral(", @test_group = ") +
                  SqlQuoted(sTestGroup.trimmed());
    if (m_employee.Station == QLatin1String("SCALE"))
        sql += QStringLiteral(", @weight_required = 1, @showWeighed = 0 ");
    return sql;
}

// A GET records the current rack, employee and station as holder; any other action clears the
// holder only when it names the same rack id, so a PUT for another rack leaves it.
void Rack::noteHolder(const QString& action) {
    if (action == QLatin1String("GET"))
        m_holder = Holder{Rack_id, Rack_Desc, m_employee.Emp_Num, m_employee.Station};
    else if (m_holder && m_holder->rackId == Rack_id)
        m_holder.reset();
}

void Rack::Rack_Load(const QString& sId, const QString& sTestGroup) {
    // Positions are dropped before the query, so any failure leaves the rack with none.
    Pos_Release();
    const BenchWaiter::Words words(m_ctx.waiter(),
                                   QStringLiteral("Loading rack %1…").arg(sId.trimmed()));
    ResultSet rs = m_ctx.db().Get_Recordset(loadStatement(sId, sTestGroup), true);
    // A failed statement (its error already shown) leaves the rack without positions.
    if (!rs.hasColumns())
        return;

    int n = 0;
    // Rack_Date becomes the oldest valid RECEIVED_DATETIME of all rows, or now when no row has
    // one.
    QDateTime oldest = m_ctx.now();
    Rack_Status.clear();
    Curr_User = QString();
    Curr_Station.clear();
    Rack_id.clear();

    // Rack id, status, user and station come from the first row only; no rows leaves them cleared.
    if (!rs.atEnd()) {
        Rack_id = rs.text(QStringLiteral("RACK_ID"));
        if (!rs.isNull(QStringLiteral("CURRENT_RACK_STATUS")))
            Rack_Status = rs.text(QStringLiteral("CURRENT_RACK_STATUS"));
        if (!rs.isNull(QStringLiteral("CURR_USER")))
            Curr_User = rs.value(QStringLiteral("CURR_USER"));
        if (!rs.isNull(QStringLiteral("CURR_STATION")))
            Curr_Station = rs.text(QStringLiteral("CURR_STATION"));
    }

    // Bounded by the row count, so the walk ends whatever the result set does.
    for (int row = 0; row < rs.rowCount() && !rs.atEnd(); ++row, rs.moveNext()) {
        // A row lands at the index of its POSITION when rows come in ascending order; a
        // missing, repeated or out-of-order position is appended at the next index.
        const std::optional<int> position = limsInt(rs.value(QStringLiteral("POSITION")));
        // Example: rows with positions 1, 2 and 5 fill entries 0 and 1; before the third row
        // posCount() is 2 and p is 4, so entries 2 and 3 become empty and the row lands at 4. Each
        // position's Pos field is its 0-based index n.
        if (position && *position <= kMaxFilledPosition) {
            const int p = *position - 1;
            while (posCount() < p) {
                Rack_Set(nullptr, n);
                ++n;
            }
        }
        Rack_Set(&rs, n);
        const QDateTime received = limsDateTime(rs.value(QStringLiteral("RECEIVED_DATETIME")));
        if (received.isValid() && oldest > received)
            oldest = received;
        ++n;
    }
    // A statement that answers with columns but no rows still gives 20 empty positions.
    while (posCount() < kMinPositions) {
        Rack_Set(nullptr, n);
        ++n;
    }
    rs.close();
    Rack_Date = oldest;
}

// Chooses the result record by exact station name; any other station, an empty one included, gets
// no record.
std::unique_ptr<ResultRecord> Rack::makeRecord() const {
    const QString station = m_employee.Station;
    if (isOneOf(station, {"PC", "PARTICLE COUNT"}))
        return std::make_unique<PrtCount>(m_ctx, m_employee);
    if (isOneOf(station, {"SCREENING", "SCREEN", "SPAT", "VISUAL"}))
        return std::make_unique<Screen>(m_ctx);
    if (isOneOf(station, {"SCALE", "WEIGH"}))
        return std::make_unique<Weights>(m_ctx);
    if (station == QLatin1String("PQM"))
        return std::make_unique<PQM_FDM>();
    return nullptr;
}

// A null rRS gives an empty position: lab id "0", run 0, empty status and so inactive. For a row,
// Active follows whether the status is non-empty.
void Rack::Rack_Set(const ResultSet* rRS, int vPosition) {
    int runNo = 0;
    QString labId = QStringLiteral("0");
    bool picture = false;
    bool empty = true;
    QString targetWeight, status, priority, sampleDesc, labCode, componentCode;

    if (rRS) {
        const ResultSet& rs = *rRS;
        if (!rs.isNull(QStringLiteral("DESIRED_WEIGHT")))
            targetWeight = rs.text(QStringLiteral("DESIRED_WEIGHT")).trimmed();
        status = rs.text(QStringLiteral("STATUS")).trimmed();
        priority = rs.text(QStringLiteral("PRIORITY")).trimmed();
        // A run number beyond an int is no run number the bench can carry: left at 0.
        runNo = limsInt(rs.value(QStringLiteral("RUN_NO"))).value_or(0);
        sampleDesc = rs.text(QStringLiteral("WORK_ORDER_NO"));
        labId = rs.text(QStringLiteral("LAB_ID"));
        labCode = rs.text(QStringLiteral("LAB_CODE"));
        componentCode = rs.text(QStringLiteral("COMPONENT_CODE")).trimmed();
        picture = limsInt(rs.value(QStringLiteral("DOPICTURE"))) == 1;
        empty = false;
    }
    // PENDING is stored as DONE in Status, Init_Status and the record alike.
    if (status == QLatin1String("PENDING"))
        status = QStringLiteral("DONE");

    auto position = std::make_unique<RackPositions>();
    position->Pos = vPosition;
    position->Status = status;
    position->Init_Status = status;
    position->Run_No = runNo;
    position->Priority = priority;
    position->Active = !status.isEmpty();
    position->Sample_Desc = sampleDesc;
    position->Lab_Id = labId;
    position->Component_Code = componentCode;
    position->doPicture = picture;
    position->TargetWeight = targetWeight;
    position->Rec = makeRecord();
    // The record, when the station has one, carries the same lab id, run, priority and status, and
    // whether the position is empty.
    if (ResultRecord* rec = position->Rec.get()) {
        rec->Lab_Id = labId;
        rec->Lab_Code = labCode;
        rec->Run_No = runNo;
        rec->Priority = priority;
        rec->Status = status;
        rec->isEmpty = empty;
    }
    m_pos.push_back(std::move(position));
}

std::optional<QString> Rack::acquisitionStatement(const QString& sAction) const {
    return acquisitionStatement(Rack_id, sAction, m_employee.Emp_Num, m_employee.Station);
}

// The rack id goes in unquoted, so one that SqlNumber rejects gives no statement at all; the
// station is trimmed and quoted, the action quoted as given.
std::optional<QString> Rack::acquisitionStatement(const QString& id, const QString& sAction,
                                                  int empNum, const QString& station) {
    const std::optional<QString> rackId = SqlNumber(id);
    if (!rackId)
        return std::nullopt;
    return QStringLiteral("exec labrack.dbo.rack_acquisition_upd @rack_id = ") + *rackId +
           QStringLiteral(", @emp_num = ") + QString::number(empNum) +
           QStringLiteral(", @station = ") + SqlQuoted(station.trimmed()) +
           QStringLiteral(", @action = ") + SqlQuoted(sAction);
}

// Nothing held counts as success, and in debug mode the holder is just forgotten. Otherwise a PUT
// goes out with the employee and station stored at the GET; a non-numeric id, no answer row or a
// refusal keeps the holder and gives false.
bool Rack::releaseHeld() {
    if (!m_holder)
        return true;
    if (m_ctx.debugMode()) {
        m_holder.reset();
        return true;
    }
    const std::optional<QString> sql = acquisitionStatement(m_holder->rackId, QStringLiteral("PUT"),
                                                            m_holder->empNum, m_holder->station);
    if (!sql)
        return false;
    const BenchWaiter::Words words(
        m_ctx.waiter(),
        QStringLiteral("Handing rack %1 back to the LIMS…").arg(m_holder->rackDesc.trimmed()));
    ResultSet rs = m_ctx.db().Get_Recordset(*sql, true);
    if (rs.atEnd())
        return false;
    const LimsAnswer answer = readLimsAnswer(rs);
    rs.close();
    if (!answer.accepted()) {
        Show_Alert(m_ctx, answer.message);
        return false;
    }
    m_holder.reset();
    return true;
}

// In debug mode user and station are set and the holder noted for any action, without asking the
// LIMS; otherwise only GET and PUT are sent.
bool Rack::Rack_Status_Update(const QString& sAction) {
    Employee& employee = m_employee;
    if (m_ctx.debugMode()) {
        Curr_User = employee.Emp_Num;
        Curr_Station = employee.Station;
        noteHolder(sAction);
        return true;
    }
    if (sAction != QLatin1String("GET") && sAction != QLatin1String("PUT"))
        return false;
    // The rack id stands unquoted: one that is not a number is never sent.
    const std::optional<QString> sql = acquisitionStatement(sAction);
    if (!sql)
        return false;
    const BenchWaiter::Words words(m_ctx.waiter(),
                                   (sAction == QLatin1String("GET")
                                        ? QStringLiteral("Taking rack %1 at the LIMS…")
                                        : QStringLiteral("Handing rack %1 back to the LIMS…"))
                                       .arg(Rack_Desc.trimmed()));
    ResultSet rs = m_ctx.db().Get_Recordset(*sql, true);
    // No answer row leaves user, station and status untouched and gives false.
    if (rs.atEnd())
        return false;

    // After an answer, acceptance makes this employee and station current; a refusal takes the
    // user and station the LIMS reports, when given. Rack_Status carries the answer's message
    // either way.
    Curr_User = QString();
    Curr_Station.clear();
    Rack_Status.clear();
    const LimsAnswer answer = readLimsAnswer(rs);
    const bool accepted = answer.accepted();
    if (accepted) {
        Curr_User = employee.Emp_Num;
        Curr_Station = employee.Station.trimmed();
        noteHolder(sAction);
    } else {
        if (!rs.isNull(QStringLiteral("CURR_USER")))
            Curr_User = rs.value(QStringLiteral("CURR_USER"));
        if (!rs.isNull(QStringLiteral("CURR_STATION")))
            Curr_Station = rs.text(QStringLiteral("CURR_STATION")).trimmed();
    }
    Rack_Status = answer.message;
    rs.close();
    return accepted;
}

// Returns true whatever the flag.
bool Rack::isRackLoggedOut(bool) {
    return true;
}

// A positional call: lab code, test group or null, 0, 0, then 0; a SCALE station inserts 1, 0
// before the last zero, giving lab, group, 0, 0, 1, 0, 0.
QString Rack::priorityStatement(const QString& sLabCode, const QString& sTestGroup) const {
    const QString testGroup = sTestGroup.isEmpty()
                                  ? QStringLiteral(", null")
                                  : QStringLiteral(", ") + SqlQuoted(sTestGroup) + QLatin1Char(' ');
    const QString scale =
        m_employee.Station == QLatin1String("SCALE") ? QStringLiteral(", 1, 0 ") : QString();
    return QStringLiteral("labrack.dbo.get_rack_priority ") + SqlQuoted(sLabCode.trimmed()) +
           QLatin1Char(' ') + testGroup + QStringLiteral(", 0") + QStringLiteral(", 0") + scale +
           QStringLiteral(", 0");
}

ResultSet Rack::Get_Rack_Priority(const QString& sLabCode, const QString& sTestGroup) {
    return m_ctx.db().Get_Recordset(priorityStatement(sLabCode, sTestGroup), true);
}

// The lab code comes from the employee, not from Lab_Code. An empty test group leaves that
// parameter out while an empty priority sends null; SCALE, SPAT and VISUAL stations add their own
// filters, other stations none.
QString Rack::samplesStatement(const QString& sTestGroup, const QString& sPriority) const {
    const Employee& employee = m_employee;
    const QString testGroup = sTestGroup.isEmpty() ? QString()
                                                   : QStringLiteral(", @test_group = ") +
                                                         SqlQuoted(sTestGroup) + QLatin1Char(' ');
    const QString priority =
        sPriority.isEmpty() ? QStringLiteral(", @priority = null")
                            : QStringLiteral(", @priority = ") + SqlQuoted(sPriority.trimmed());
    QString extra;
    if (employee.Station == QLatin1String("SCALE"))
        extra = QStringLiteral(", @weight_required = 1, @isWeighed = 0 ");
    else if (employee.Station == QLatin1String("SPAT"))
        extra = QStringLiteral(", @spat = -1, @visual = null ");
    else if (employee.Station == QLatin1String("VISUAL"))
        extra = QStringLiteral(", @spat = null, @visual = -1 ");
    return QStringLiteral("labrack.dbo.outstanding_racks ") + QStringLiteral(" @lab_code = ") +
           SqlQuoted(employee.Lab_Code.trimmed()) + QLatin1Char(' ') + testGroup + priority + extra;
}

ResultSet Rack::Get_Samples(const QString& sTestGroup, const QString& sPriority) {
    return m_ctx.db().Get_Recordset(samplesStatement(sTestGroup, sPriority), true);
}

QString Rack::outstandingTestsStatement(bool isWeighed, const QString& vTestGroup) const {
    const QString trimmed = vTestGroup.trimmed();
    // A blank test group is sent as null; isWeighed adds a filter on the function's isWeighed
    // column.
    const QString testGroup = trimmed.isEmpty() ? QStringLiteral("null") : SqlQuoted(trimmed);
    QString sql = QStringLiteral("select * from labrack.dbo.TBL_TestGroup_Count(") +
                  SqlQuoted(Lab_Code.trimmed()) + QStringLiteral(", ") + testGroup +
                  QStringLiteral(") ");
    if (isWeighed)
        sql += QStringLiteral("where isWeighed = 1 ");
    return sql;
}

ResultSet Rack::Rack_Outstanding_Tests(bool isWeighed, const QString& vTestGroup) {
    return m_ctx.db().Get_Recordset(outstandingTestsStatement(isWeighed, vTestGroup), true);
}

// Both values are turned into text, trimmed and quoted; the lab id is always null and the status
// fixed to READY.
QString Rack::sampleFoundStatement(const QVariant& Lab_Number, const QVariant& Test_Group) const {
    return QStringLiteral("exec labrack.dbo.Get_RackSample  @lab_number = ") +
           SqlQuoted(Lab_Number.toString().trimmed()) + QStringLiteral(", @lab_code = ") +
           SqlQuoted(Lab_Code.trimmed()) + QStringLiteral(", @lab_id = null, @test_group = ") +
           SqlQuoted(Test_Group.toString().trimmed()) +
           QStringLiteral(", @weight_required = 0, @showWeighed = 0, @status = 'READY', "
                          "@test = 'n' ");
}

QString Rack::Sample_Found(const QVariant& Lab_Number, const QVariant& Test_Group) {
    QString answer = Rack_Desc;
    ResultSet rs = m_ctx.db().Get_Recordset(sampleFoundStatement(Lab_Number, Test_Group), true);
    // A row without a description names no rack: the answer stays the current one.
    if (!rs.atEnd() && !rs.isNull(QStringLiteral("RACK_DESC")))
        answer = rs.text(QStringLiteral("RACK_DESC")).trimmed();
    rs.close();
    return answer;
}

void Rack::Load_Software_settings() {
    // The global variables are set only when the settings file loads.
    if (Load_Settings_File(m_ctx.settingsFolder(), Settings))
        Set_Global_Variables();
}

// Only INSTRUMENT_ID is taken over, and only when the settings hold it.
void Rack::Set_Global_Variables() {
    if (const std::optional<QString> instrument = Settings.value(QStringLiteral("INSTRUMENT_ID")))
        m_station.Instrument_Id = *instrument;
}

QString Rack::softwareIdStatement() const {
    return QStringLiteral("SELECT * FROM   labrack.dbo.Lab_Software (nolock) WHERE  name = ") +
           SqlQuoted(softWare_Name.trimmed()) + QLatin1Char(' ');
}

void Rack::Get_SoftwareId() {
    // Cleared first, so an empty name or no row leaves the id null.
    softWare_id = QVariant();
    if (softWare_Name.isEmpty())
        return;
    ResultSet rs = m_ctx.db().Get_Recordset(softwareIdStatement(), true);
    if (!rs.atEnd())
        softWare_id = rs.value(QStringLiteral("SOFTWARE_ID"));
    rs.close();
}

std::optional<QString> Rack::softwareSettingsStatement() const {
    // softWare_id goes in unquoted, so a value SqlNumber rejects gives no statement.
    const std::optional<QString> id = SqlNumber(softWare_id);
    if (!id)
        return std::nullopt;
    return QStringLiteral("SELECT * FROM   labrack.dbo.Lab_Software_Settings (nolock) WHERE  "
                          "software_id = ") +
           *id + QStringLiteral(" AND    type = 'NORMAL' ORDER BY     software_id, Setting");
}

ResultSet Rack::Software_GetSettings() {
    // The id is looked up afresh on every call, from the current softWare_Name.
    Get_SoftwareId();
    // Without a software id there is nothing to ask for.
    const std::optional<QString> sql = softwareSettingsStatement();
    if (!sql)
        return ResultSet();
    return m_ctx.db().Get_Recordset(*sql, true);
}

void Rack::Load_Software_settings_OLD() {
    // The collection is emptied first, so an empty software name leaves no settings at all.
    while (Settings.count() > 0)
        Settings.removeFirst();
    if (softWare_Name.isEmpty())
        return;
    ResultSet rs = Software_GetSettings();
    for (int row = 0; row < rs.rowCount() && !rs.atEnd(); ++row, rs.moveNext()) {
        if (rs.isNull(QStringLiteral("SETTING")))
            continue;
        ::Settings record;
        // The setting key is kept untrimmed, while description and value are trimmed.
        record.Setting = rs.text(QStringLiteral("SETTING"));
        record.Description = rs.text(QStringLiteral("DESCRIPTION")).trimmed();
        record.Value = rs.text(QStringLiteral("VALUE")).trimmed();
        record.Type_ = rs.text(QStringLiteral("TYPE"));
        // A key listed twice keeps its first record.
        Settings.add(record.Setting, record);
    }
    rs.close();
}
