// The bench's readers of LIMS rows: a rack's positions, the rack acquisition's answer, the
// software settings, the rack of a sample and the work instruction's document, each fed rows
// built from the input (names of the columns they read in any case, or others, values of every
// kind a connector hands over, nulls, errors and time-outs in between).
//
// Input: the first byte chooses the station (which result record a position gets); then each
// statement the bench sends takes its answer from the rest, in turn.

#include "FuzzInput.h"
#include "FuzzSupport.h"

#include "app/BenchModels.h"
#include "db/LimsConnector.h"
#include "employee/Employee.h"
#include "racks/Rack.h"
#include "seams/AppContext.h"
#include "session/WorkInstructions.h"

#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QStringList kColumns{"RACK_ID",        "CURRENT_RACK_STATUS",
                           "CURR_USER",      "CURR_STATION",
                           "POSITION",       "RECEIVED_DATETIME",
                           "STATUS",         "PRIORITY",
                           "RUN_NO",         "WORK_ORDER_NO",
                           "LAB_ID",         "LAB_CODE",
                           "COMPONENT_CODE", "DOPICTURE",
                           "DESIRED_WEIGHT", "ERROR",
                           "MESSAGE",        "SOFTWARE_ID",
                           "SETTING",        "DESCRIPTION",
                           "VALUE",          "TYPE",
                           "DOC_ID",         "DOC_TYPE",
                           "RACK_DESC"};

// Answers each statement with the next piece of the input.
class InputConnector : public LimsConnector {
public:
    explicit InputConnector(fuzz::Input& in) : m_in(in) {}
    StatementOutcome execute(const ConnectionRequest&, const QString&) override {
        StatementOutcome outcome;
        const uint8_t kind = m_in.u8();
        if (kind % 8 == 7) {
            outcome.errors.append(
                DbError{(kind & 0x10) ? kQueryTimeoutError : qint32(m_in.u32()), m_in.text()});
            if (kind & 0x20)
                outcome.run = StatementRun::Unknown;
        } else {
            outcome.rows = fuzz::resultSet(m_in, kColumns);
        }
        lastRows = outcome.rows.rowCount();
        return outcome;
    }
    int lastRows = 0;

private:
    fuzz::Input& m_in;
};

QTemporaryDir* folder() {
    static QTemporaryDir* dir = new QTemporaryDir();
    return dir;
}

// The rack holds at least its minimum of positions once loaded, never more than its rows and
// the gap filling allow, each numbered by its place, and no more samples than rows.
void checkRack(const Rack& rack, int rows) {
    const int count = rack.posCount();
    if (count > 0 && count < Rack::kMinPositions)
        __builtin_trap();
    if (count > std::max(Rack::kMinPositions, rows + Rack::kMaxFilledPosition))
        __builtin_trap();
    if (rack.Pos(0) || rack.Pos(count + 1))
        __builtin_trap();
    int samples = 0;
    for (int k = 1; k <= count; ++k) {
        const RackPositions* p = rack.Pos(k);
        if (!p || p->Pos != k - 1)
            __builtin_trap();
        if (p->Active != !p->Status.isEmpty())
            __builtin_trap();
        if (p->Active)
            ++samples;
        if (p->Rec && p->Rec->Lab_Id != p->Lab_Id)
            __builtin_trap();
    }
    if (samples > rows)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kStations[] = {"PARTICLE COUNT", "PC",  "SCREENING", "SCALE",
                                            "WEIGH",          "PQM", "SPAT",      "VISUAL"};
    fuzz::Input in(data, size);
    const uint8_t setup = in.u8();
    auto lims = std::make_shared<InputConnector>(in);
    AppContext ctx;
    ctx.setConnector(lims);
    ctx.setConnectionString(QStringLiteral("DSN=FUZZ"));
    ctx.setSettingsFolder(folder()->path() + QLatin1Char('/'));
    ctx.setConfig(
        InstallConfig::fromText(QStringLiteral("documents.server = https://docs.lab/\n")));
    QStringList opened;
    ctx.setUrlOpener([&](const QString& url) { opened << url; });
    BenchModels models(ctx);
    Employee& employee = models.employee();
    employee.Station = QLatin1String(kStations[setup % 8]);
    employee.Emp_Num = 57;

    Rack& rack = models.rack();
    rack.Rack_Load(QStringLiteral("R-12"), QStringLiteral("PrtCount"));
    checkRack(rack, lims->lastRows);

    if (rack.Rack_Status_Update(QStringLiteral("GET"))) {
        // Accepted: the rack is the employee's, whatever else the row says.
        if (rack.Curr_User != QVariant(employee.Emp_Num) ||
            rack.Curr_Station != employee.Station.trimmed())
            __builtin_trap();
    }

    rack.softWare_Name = QStringLiteral("Orvane");
    rack.Load_Software_settings_OLD();
    // One record per key, no more than the rows; none without a key.
    if (rack.Settings.count() > lims->lastRows)
        __builtin_trap();
    for (int i = 0; i < rack.Settings.count(); ++i) {
        for (int j = i + 1; j < rack.Settings.count(); ++j) {
            if (rack.Settings.at(i).Setting == rack.Settings.at(j).Setting)
                __builtin_trap();
        }
    }

    (void)rack.Sample_Found(QVariant(1234567), QStringLiteral("PrtCount"));

    // Whatever the LIMS names, only an address of the document server with a plain name opens.
    Show_Documents(ctx, QStringLiteral("PrtCount"));
    static const QRegularExpression kAddress(QStringLiteral(
        "^https://docs\\.lab/DocsOnLine//ISO9001-2000/LWI/[A-Za-z0-9][A-Za-z0-9_-]{0,63}\\."
        "[A-Za-z0-9]{1,8}$"));
    for (const QString& url : opened) {
        if (!kAddress.match(url).hasMatch())
            __builtin_trap();
    }

    // The rack is loaded again over the one it holds.
    rack.Rack_Load(QStringLiteral("R-13"), QString());
    checkRack(rack, lims->lastRows);
    return 0;
}
