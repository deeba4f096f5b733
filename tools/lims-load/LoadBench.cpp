// One simulated bench's session against the LIMS: its login, then rack after rack (list, GET,
// load, the samples' statements, PUT), every statement timed and its answer kept for the checks.
#include "LoadBench.h"

#include "LimsFile.h"
#include "LoadReport.h"

#include "app/BenchModels.h"
#include "bath/TestBench.h"
#include "db/Database.h"
#include "db/OdbcConnector.h"
#include "db/SqlText.h"
#include "employee/Employee.h"
#include "racks/Rack.h"
#include "results/PrtCount.h"
#include "seams/AppContext.h"

#include <QList>
#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>

namespace limsload {

namespace {

const QString kStation = QStringLiteral("PARTICLE COUNT");
// Racks a bench tries to acquire from one list before it reads the list again.
constexpr int kGetTries = 3;

} // namespace

// The bench's own connector, keeping the outcome of its last run: the statement runner above
// it (with its time-out retries) hands back only rows.
class RecordingConnector : public LimsConnector {
public:
    StatementOutcome execute(const ConnectionRequest& request, const QString& sql) override {
        last = odbc.execute(request, sql);
        ++attempts;
        return last;
    }
    OdbcConnector odbc;
    StatementOutcome last;
    int attempts = 0;
};

QString connectionString(const LoadConfig& config, const QString& host, quint16 port) {
    QString password = config.password;
    if (password.contains(QLatin1Char(';')) || password.contains(QLatin1Char('}')) ||
        password.contains(QLatin1Char('{')))
        password = QLatin1Char('{') + password.replace(QLatin1Char('}'), QStringLiteral("}}")) +
                   QLatin1Char('}');
    return QStringLiteral("Driver=%1;Server=%2;Port=%3;TDS_Version=7.4;ClientCharset=UTF-8;"
                          "Database=lab;UID=%4;PWD=%5")
        .arg(config.driver, host)
        .arg(port)
        .arg(config.user, password);
}

QString benchInstrument(int index) {
    return QStringLiteral("LOAD%1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

void Bench::run() {
    AppContext ctx;
    auto connector = std::make_shared<RecordingConnector>();
    ctx.setConnector(connector);
    ctx.setConnectionString(m_connection);
    ctx.setSettingsFolder(m_settingsFolder);
    BenchModels models(ctx);
    models.station().Test_Group = kTestGroup;
    Employee& employee = models.employee();
    employee.Emp_Num = kFirstEmployee + m_index;
    employee.Station = kStation;
    Rack& rack = models.rack();
    // After the rack, whose settings may name an instrument: each bench has a bath of its own.
    models.station().Instrument_Id = benchInstrument(m_index);
    m_ctx = &ctx;
    m_models = &models;
    m_connector = connector.get();

    // The login, with a read that changes nothing, outside the figures.
    ConnectionRequest request;
    request.connectionString = m_connection;
    const auto loginStart = SteadyClock::now();
    const StatementOutcome first =
        connector->odbc.execute(request, rack.outstandingTestsStatement(false, kTestGroup));
    const Answer login = readAnswer(Kind::Outstanding, first);
    if (login.verdict == Verdict::Ok)
        result.loginMicros =
            std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - loginStart)
                .count();
    else
        result.loginError = login.text;
    m_gate.arrive();
    m_gate.waitOpen();

    m_interval = m_config.pace > 0 ? qint64(60e9 / m_config.pace) : 0;
    // The benches start spread over one sample's time, as they would in a laboratory.
    m_next =
        m_interval > 0 ? std::uniform_int_distribution<qint64>(0, m_interval - 1)(m_random) : 0;
    // Its first rack too: benches switched on in the same instant are no laboratory's day.
    if (m_interval > 0)
        m_stop.waitUntil(m_clock.at(m_next));
    while (!m_stop.stopped() && result.setupError.isEmpty()) {
        RackHold hold;
        if (!acquire(rack, hold))
            continue;
        workRack(rack);
        hold.putSent = m_clock.now();
        hold.putAnswer = exec(Kind::Put, *rack.acquisitionStatement(QStringLiteral("PUT")));
        result.holds.push_back(hold);
    }
    result.logins = connector->odbc.connectionsOpened();
    m_ctx = nullptr;
    m_models = nullptr;
    m_connector = nullptr;
    finished = true;
}

Answer Bench::exec(Kind kind, const QString& sql, ResultSet* rows) {
    m_connector->attempts = 0;
    const qint64 start = m_clock.now();
    ResultSet rs = m_ctx->db().Get_Recordset(sql, true);
    const qint64 took = m_clock.now() - start;
    const Answer answer = readAnswer(kind, m_connector->last);
    const int k = int(kind);
    result.micros[k].push_back(took / 1000);
    ++result.verdicts[k][int(answer.verdict)];
    if (answer.verdict != Verdict::Ok) {
        ++result.errors[kindName(kind) + QStringLiteral(": ") + errorShape(answer.text)];
        ++m_progress.notDone;
    }
    result.retried += qMax(0, m_connector->attempts - 1);
    if (isWrite(kind))
        result.writes.push_back(WriteRecord{kind, m_index, sql, answer});
    ++m_progress.statements;
    if (rows)
        *rows = rs;
    return answer;
}

void Bench::pause() {
    const qint64 wait = m_interval > 0 ? qMin<qint64>(m_interval / 10, 1000000000) : 20000000;
    m_stop.waitUntil(SteadyClock::now() + std::chrono::nanoseconds(wait));
}

bool Bench::acquire(Rack& rack, RackHold& hold) {
    ResultSet list;
    if (exec(Kind::RackList, rack.samplesStatement(kTestGroup, QString()), &list).verdict !=
        Verdict::Ok) {
        pause();
        return false;
    }
    QList<std::pair<QString, QString>> free;
    int left = 0; // listed racks this bench has not emptied
    for (; !list.atEnd(); list.moveNext()) {
        const std::optional<QString> id = SqlNumber(list.value(QStringLiteral("RACK_ID")));
        if (!id || m_spent.contains(id->toLongLong()))
            continue;
        ++left;
        if (list.isNull(QStringLiteral("CURR_USER")))
            free.append({*id, list.text(QStringLiteral("RACK_DESC"))});
    }
    if (left == 0) {
        result.outOfWork = true;
        while (!m_stop.stopped())
            m_stop.waitUntil(SteadyClock::now() + std::chrono::seconds(1));
        return false;
    }
    std::shuffle(free.begin(), free.end(), m_random);
    for (int i = 0; i < free.size() && i < kGetTries && !m_stop.stopped(); ++i) {
        rack.Initialize_pos();
        rack.Rack_id = free.at(i).first;
        rack.Rack_Desc = free.at(i).second;
        hold = RackHold{};
        hold.bench = m_index;
        hold.rackId = rack.Rack_id.toLongLong();
        hold.getSent = m_clock.now();
        hold.getAnswer = exec(Kind::Get, *rack.acquisitionStatement(QStringLiteral("GET")));
        hold.getAnswered = m_clock.now();
        if (hold.getAnswer.verdict == Verdict::Ok)
            return true;
        result.holds.push_back(hold);
        if (hold.getAnswer.text.contains(QLatin1String("is not known"))) {
            result.setupError = hold.getAnswer.text;
            return false;
        }
    }
    ++result.noFreeRack;
    pause();
    return false;
}

void Bench::workRack(Rack& rack) {
    ResultSet load;
    if (exec(Kind::Load, rack.loadStatement(rack.Rack_Desc, kTestGroup), &load).verdict !=
        Verdict::Ok)
        return;
    struct Todo {
        QString labNumber;
        qlonglong labId;
        int runNo;
        int position;
    };
    QList<Todo> todo;
    int ready = 0;
    for (; !load.atEnd(); load.moveNext()) {
        if (load.text(QStringLiteral("STATUS")).trimmed() != QLatin1String("READY"))
            continue;
        ++ready;
        if (todo.size() < m_config.samplesPerRack)
            todo.append(Todo{load.text(QStringLiteral("WORK_ORDER_NO")).trimmed(),
                             load.value(QStringLiteral("LAB_ID")).toLongLong(),
                             load.value(QStringLiteral("RUN_NO")).toInt(),
                             load.value(QStringLiteral("POSITION")).toInt()});
    }
    if (ready <= todo.size())
        m_spent.insert(rack.Rack_id.toLongLong());
    const int emp = m_models->employee().Emp_Num;
    for (const Todo& sample : todo) {
        if (m_stop.stopped() || (m_interval > 0 && m_stop.waitUntil(m_clock.at(m_next))))
            break;
        const int bathIndex = qMax(0, sample.position - 1) % TestBench::kBathPositions;
        exec(Kind::History, TestBench::historyStatement(sample.labNumber));
        exec(Kind::Add, TestBench::addStatement(sample.labNumber, rack.Rack_Desc, rack.Rack_id, emp,
                                                bathIndex, m_models->station().Instrument_Id));
        // The bath time and the count take half the sample's time, also after the end: a
        // sample in the bath is finished at the bench's pace, not in a burst of all benches.
        if (m_interval > 0)
            std::this_thread::sleep_until(m_clock.at(m_next + m_interval / 2));
        SaveRecord save{m_index, emp, sample.labNumber, sample.labId, sample.runNo, Answer{}};
        save.answer = exec(Kind::Save, saveStatement(sample.labNumber, emp));
        result.saves.push_back(save);
        exec(Kind::History, TestBench::historyStatement(sample.labNumber));
        exec(Kind::Delete, TestBench::removeStatement(sample.labNumber, emp, bathIndex));
        exec(Kind::Outstanding, rack.outstandingTestsStatement(false, kTestGroup));
        ++result.samples;
        ++m_progress.samples;
        m_next += m_interval;
        // A bench far behind its pace does not rush to catch up.
        if (m_interval > 0 && m_next < m_clock.now() - m_interval)
            m_next = m_clock.now();
    }
}

QString Bench::saveStatement(const QString& labNumber, int emp) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double pc2 = std::round(1000 + unit(m_random) * 80000);
    const double pc5 = std::round(pc2 * (0.2 + 0.3 * unit(m_random)));
    const double pc15 = std::round(pc5 * (0.05 + 0.25 * unit(m_random)));
    const double pc25 = std::round(pc15 * 0.3);
    const double pc50 = std::round(pc25 * 0.2);
    return PrtCount::saveStatement(labNumber, emp, 10, pc2, pc5, pc15, pc25, pc50, 0, 0);
}

} // namespace limsload
