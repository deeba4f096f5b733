#pragma once

#include "db/ResultSet.h"
#include "racks/RackPositions.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

class AppContext;
class Employee;
struct BenchStation;

// The rack the technician works on: its positions as the LIMS lists them, its acquisition for
// the employee and station, the outstanding racks and priorities, and the software settings.
class Rack {
public:
    // Gaps before a listed position are filled with empty positions up to this position only,
    // so that an absurd POSITION cannot make the rack allocate thousands of positions.
    static constexpr int kMaxFilledPosition = 100;
    // A loaded rack shows at least this many positions.
    static constexpr int kMinPositions = 20;

    Rack(AppContext& ctx, Employee& employee, BenchStation& station);
    ~Rack();
    Rack(const Rack&) = delete;
    Rack& operator=(const Rack&) = delete;

    QString Rack_id;
    QString Rack_Desc;
    QDateTime Rack_Date;
    QString Rack_Status;
    QVariant Curr_User;
    QString Curr_Station;
    QString Lab_Code;
    QVariant Emp_Num;
    QString softWare_Name;
    QVariant softWare_id;
    // The context's settings collection.
    SettingsCollection& Settings;

    // The positions, 1-based: Pos(1) is the first. Null outside 1..posCount().
    RackPositions* Pos(int k);
    const RackPositions* Pos(int k) const;
    int posCount() const { return int(m_pos.size()); }

    void Initialize_pos();
    void Pos_Release();
    void Rack_Load(const QString& sId, const QString& sTestGroup);
    // Appends a position from the current row of rRS, or an empty position for null.
    void Rack_Set(const ResultSet* rRS, int vPosition);
    // "GET" acquires the rack for the employee and station, "PUT" releases it.
    bool Rack_Status_Update(const QString& sAction);
    // The LIMS has the rack held for this bench (an accepted GET, and no accepted PUT since),
    // and for which employee.
    bool heldHere() const { return m_holder.has_value(); }
    int heldBy() const { return m_holder ? m_holder->empNum : 0; }
    // Releases the rack this bench holds ("PUT"), in the name of the employee and station that
    // took it, whoever is logged in now. The LIMS's refusal or error is shown; false then.
    bool releaseHeld();
    bool isRackLoggedOut(bool bForceLogout);
    ResultSet Get_Rack_Priority(const QString& sLabCode, const QString& sTestGroup);
    ResultSet Get_Samples(const QString& sTestGroup, const QString& sPriority);
    ResultSet Rack_Outstanding_Tests(bool isWeighed, const QString& vTestGroup);
    // The description of the rack that holds a sample; the current Rack_Desc when none does.
    QString Sample_Found(const QVariant& Lab_Number, const QVariant& Test_Group);

    // Settings.
    void Load_Software_settings();
    void Set_Global_Variables();
    void Get_SoftwareId();
    ResultSet Software_GetSettings();
    void Load_Software_settings_OLD();

    // Statement texts. Those with an unquoted number give nothing when it is not a number.
    QString loadStatement(const QString& sId, const QString& sTestGroup) const;
    std::optional<QString> acquisitionStatement(const QString& sAction) const;
    static std::optional<QString> acquisitionStatement(const QString& rackId,
                                                       const QString& sAction, int empNum,
                                                       const QString& station);
    QString priorityStatement(const QString& sLabCode, const QString& sTestGroup) const;
    QString samplesStatement(const QString& sTestGroup, const QString& sPriority) const;
    QString outstandingTestsStatement(bool isWeighed, const QString& vTestGroup) const;
    QString sampleFoundStatement(const QVariant& Lab_Number, const QVariant& Test_Group) const;
    QString softwareIdStatement() const;
    std::optional<QString> softwareSettingsStatement() const;

private:
    struct Holder {
        QString rackId;
        QString rackDesc;
        int empNum = 0;
        QString station;
    };
    std::optional<Holder> m_holder;
    void noteHolder(const QString& action);
    std::unique_ptr<ResultRecord> makeRecord() const;

    AppContext& m_ctx;
    Employee& m_employee;
    BenchStation& m_station;
    std::vector<std::unique_ptr<RackPositions>> m_pos;
};
