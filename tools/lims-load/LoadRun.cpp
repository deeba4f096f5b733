#include "LoadRun.h"

#include "LimsFile.h"
#include "LoadCheck.h"
#include "LoadReport.h"
#include "ServerLogin.h"

#include "bath/TestBench.h"
#include "db/Database.h"
#include "db/OdbcConnector.h"
#include "db/SqlText.h"
#include "employee/Employee.h"
#include "lims/DemoSeed.h"
#include "lims/ScaleSeed.h"
#include "racks/Rack.h"
#include "results/PrtCount.h"
#include "seams/AppContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace limsload {

namespace {

using SteadyClock = std::chrono::steady_clock;

const QString kTestGroup = QStringLiteral("PrtCount");
const QString kStation = QStringLiteral("PARTICLE COUNT");
// Racks a bench tries to acquire from one list before it reads the list again.
constexpr int kGetTries = 3;
constexpr int kListedFaults = 10;

void say(const QString& text) {
    std::fprintf(stderr, "orvane-lims-load: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void out(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
}

// Nanoseconds since the run started, the same clock for every thread.
class RunClock {
public:
    qint64 now() const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - m_start)
            .count();
    }
    SteadyClock::time_point at(qint64 ns) const { return m_start + std::chrono::nanoseconds(ns); }
    // Only before the benches pass the start gate, which orders it before their readings.
    void restart() { m_start = SteadyClock::now(); }

private:
    SteadyClock::time_point m_start = SteadyClock::now();
};

// Ends the benches' waits at once when the run is over.
class StopSignal {
public:
    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_cv.notify_all();
    }
    bool stopped() const { return m_stopped; }
    // True when stopped before the time came.
    bool waitUntil(SteadyClock::time_point when) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_until(lock, when, [this] { return m_stopped.load(); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<bool> m_stopped{false};
};

// Holds the benches until every one has logged in, so that the figures are of statements on
// open connections, as at a bench in the middle of its day.
class StartGate {
public:
    void arrive() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_arrived;
        }
        m_cv.notify_all();
    }
    void waitOpen() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_open; });
    }
    // True when all came before the time.
    bool waitArrived(int count, SteadyClock::time_point until) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_until(lock, until, [&] { return m_arrived >= count; });
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_arrived = 0;
    bool m_open = false;
};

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

struct Progress {
    std::atomic<int> samples{0};
    std::atomic<int> statements{0};
    std::atomic<int> notDone{0};
};

struct BenchResult {
    std::array<std::vector<qint64>, kKindCount> micros;
    std::array<std::array<int, 4>, kKindCount> verdicts{};
    QHash<QString, int> errors;
    std::vector<SaveRecord> saves;
    std::vector<WriteRecord> writes;
    std::vector<RackHold> holds;
    int samples = 0;
    int retried = 0;
    int noFreeRack = 0;
    int logins = 0;
    qint64 loginMicros = -1; // the first login with its first statement; -1 when it failed
    QString loginError;
    bool outOfWork = false;
    QString setupError;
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

// One simulated bench: its own program context, connector and kept-open connection, the
// bench's own statement texts, a rack at a time.
class Bench {
public:
    Bench(int index, const LoadConfig& config, QString connection, QString settingsFolder,
          const RunClock& clock, StartGate& gate, StopSignal& stop, Progress& progress)
        : m_index(index), m_config(config), m_connection(std::move(connection)),
          m_settingsFolder(std::move(settingsFolder)), m_clock(clock), m_gate(gate), m_stop(stop),
          m_progress(progress), m_random(config.seed * 7919u + quint32(index)) {}

    void run() {
        AppContext ctx;
        auto connector = std::make_shared<RecordingConnector>();
        ctx.setConnector(connector);
        ctx.ConnectionString = m_connection;
        ctx.Settings_Folder = m_settingsFolder;
        ctx.Test_Group = kTestGroup;
        Employee& employee = ctx.employee();
        employee.Emp_Num = kFirstEmployee + m_index;
        employee.Station = kStation;
        Rack& rack = ctx.rack();
        // After the rack, whose settings may name an instrument: each bench has a bath of its own.
        ctx.Instrument_Id = benchInstrument(m_index);
        m_ctx = &ctx;
        m_connector = connector.get();

        // The login, with a read that changes nothing, outside the figures.
        ConnectionRequest request;
        request.connectionString = m_connection;
        const auto loginStart = SteadyClock::now();
        const StatementOutcome first =
            connector->odbc.execute(request, rack.outstandingTestsStatement(false, kTestGroup));
        const Answer login = readAnswer(Kind::Outstanding, first);
        if (login.verdict == Verdict::Ok)
            result.loginMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                                     SteadyClock::now() - loginStart)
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
        m_connector = nullptr;
        finished = true;
    }

    BenchResult result;
    std::atomic<bool> finished{false};

private:
    Answer exec(Kind kind, const QString& sql, ResultSet* rows = nullptr) {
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

    // A short wait before trying again, ended by the stop.
    void pause() {
        const qint64 wait = m_interval > 0 ? qMin<qint64>(m_interval / 10, 1000000000) : 20000000;
        m_stop.waitUntil(SteadyClock::now() + std::chrono::nanoseconds(wait));
    }

    // Takes a free rack from the list, as the search window offers them; a refusal (another
    // bench was quicker) sends it to the next one.
    bool acquire(Rack& rack, RackHold& hold) {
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

    void workRack(Rack& rack) {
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
        const int emp = m_ctx->employee().Emp_Num;
        for (const Todo& sample : todo) {
            if (m_stop.stopped() || (m_interval > 0 && m_stop.waitUntil(m_clock.at(m_next))))
                break;
            const int bathIndex = qMax(0, sample.position - 1) % TestBench::kBathPositions;
            exec(Kind::History, TestBench::historyStatement(sample.labNumber));
            exec(Kind::Add, TestBench::addStatement(sample.labNumber, rack.Rack_Desc, rack.Rack_id,
                                                    emp, bathIndex, m_ctx->Instrument_Id));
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

    // A plausible count: decreasing with particle size, as oil samples count.
    QString saveStatement(const QString& labNumber, int emp) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double pc2 = std::round(1000 + unit(m_random) * 80000);
        const double pc5 = std::round(pc2 * (0.2 + 0.3 * unit(m_random)));
        const double pc15 = std::round(pc5 * (0.05 + 0.25 * unit(m_random)));
        const double pc25 = std::round(pc15 * 0.3);
        const double pc50 = std::round(pc25 * 0.2);
        return PrtCount::saveStatement(labNumber, emp, 10, pc2, pc5, pc15, pc25, pc50, 0, 0);
    }

    const int m_index;
    const LoadConfig& m_config;
    const QString m_connection;
    const QString m_settingsFolder;
    const RunClock& m_clock;
    StartGate& m_gate;
    StopSignal& m_stop;
    Progress& m_progress;
    std::mt19937 m_random;
    qint64 m_interval = 0;
    qint64 m_next = 0;
    QSet<qlonglong> m_spent;
    AppContext* m_ctx = nullptr;
    RecordingConnector* m_connector = nullptr;
};

// orvane-lims-server started by the tool: its first line on standard output names the port,
// its log goes to a file.
class ServerProcess {
public:
    ~ServerProcess() { stop(); }

    bool start(const QString& program, const QStringList& args, const QString& logFile,
               quint16* port, QString* error) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            *error = QStringLiteral("cannot make a pipe");
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const QByteArray log = QFile::encodeName(logFile);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QList<QByteArray> argBytes{QFile::encodeName(program)};
        for (const QString& arg : args)
            argBytes.append(arg.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& arg : argBytes)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, argBytes.first().constData(), &actions, nullptr,
                                   argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_stdout = fds[0];
        if (rc != 0) {
            m_pid = -1;
            *error = QStringLiteral("cannot start %1: %2").arg(program, qt_error_string(rc));
            return false;
        }
        // "listening on ADDRESS:PORT", or the server ended.
        QByteArray line;
        const auto deadline = SteadyClock::now() + std::chrono::seconds(30);
        while (!line.contains('\n') && SteadyClock::now() < deadline) {
            pollfd p{m_stdout, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char chunk[256];
                const ssize_t n = ::read(m_stdout, chunk, sizeof chunk);
                if (n <= 0)
                    break;
                line.append(chunk, n);
            }
        }
        const QString first = QString::fromLocal8Bit(line).section(QLatin1Char('\n'), 0, 0);
        if (!first.startsWith(QLatin1String("listening on "))) {
            *error = QStringLiteral("the server did not start (see %1)").arg(logFile);
            return false;
        }
        *port = quint16(first.section(QLatin1Char(':'), -1).toUInt());
        return *port != 0;
    }

    // Notices an end that came on its own.
    bool running() {
        if (m_pid < 0 || m_ended)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_ended = true;
            m_status = status;
            return false;
        }
        return true;
    }

    // How it ended: cleanly (status 0) or not, and in words.
    bool endedCleanly() const {
        return m_ended && WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
    }
    QString endText() const {
        if (!m_ended)
            return QStringLiteral("still running");
        if (WIFSIGNALED(m_status))
            return QStringLiteral("killed by signal %1 (%2)")
                .arg(WTERMSIG(m_status))
                .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(m_status))));
        return QStringLiteral("ended with status %1").arg(WEXITSTATUS(m_status));
    }

    // SIGTERM, then SIGKILL when it does not end within ten seconds.
    void stop() {
        if (m_pid >= 0 && running()) {
            ::kill(m_pid, SIGTERM);
            const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
            while (running() && SteadyClock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (running()) {
                ::kill(m_pid, SIGKILL);
                int status = 0;
                ::waitpid(m_pid, &status, 0);
                m_ended = true;
                m_status = status;
            }
        }
        if (m_stdout >= 0)
            ::close(m_stdout);
        m_stdout = -1;
    }

    bool started() const { return m_pid >= 0; }

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    bool m_ended = false;
    int m_status = 0;
};

QString defaultServerProgram() {
    // Beside this program in the build tree, else on the search path.
    const QString besides = QDir(QCoreApplication::applicationDirPath())
                                .filePath(QStringLiteral("../lims-server/orvane-lims-server"));
    if (QFileInfo(besides).isExecutable())
        return QFileInfo(besides).absoluteFilePath();
    for (const QString& dir :
         QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString candidate = QDir(dir).filePath(QStringLiteral("orvane-lims-server"));
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return QString();
}

bool writeFile(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) >= 0;
}

QString ms(double value) {
    return value >= 100 ? QString::number(value, 'f', 0) : QString::number(value, 'f', 1);
}

QString figuresRow(const QString& name, const LatencySummary& s, const std::array<int, 4>& v) {
    return QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 |\n")
        .arg(name)
        .arg(s.count)
        .arg(ms(s.p50Ms), ms(s.p95Ms), ms(s.p99Ms), ms(s.maxMs))
        .arg(v[int(Verdict::Refused)])
        .arg(v[int(Verdict::Failed)])
        .arg(v[int(Verdict::Unknown)]);
}

QString cutName(LinkCutProxy::Cut cut) {
    switch (cut) {
    case LinkCutProxy::Cut::BeforeRequest:
        return QStringLiteral("before-request");
    case LinkCutProxy::Cut::BeforeAnswer:
        return QStringLiteral("before-answer");
    case LinkCutProxy::Cut::DuringAnswer:
        return QStringLiteral("during-answer");
    }
    return QString();
}

} // namespace

int runLoad(const LoadConfig& given) {
    LoadConfig config = given;
    QTemporaryDir work;
    if (!work.isValid()) {
        say(QStringLiteral("cannot make a temporary folder"));
        return 2;
    }
    // An empty folder: the benches read no settings.txt of whoever runs the tool.
    const QString settingsFolder = work.path() + QLatin1Char('/');

    // The laboratory.
    const bool checkLims = !config.database.isEmpty();
    if (config.seedScale >= 0) {
        QString message;
        say(QStringLiteral("seeding a fresh laboratory into %1 ...").arg(config.database));
        const bool seeded =
            config.seedScale == 0
                ? seedDemoLims(config.database, true, &message)
                : seedScaleLims(config.database, true,
                                ScaleSize{config.seedScale, config.seedScale * 10}, &message);
        if (!seeded) {
            say(message);
            return 2;
        }
    }
    LimsBaseline baseline;
    QString labText;
    if (checkLims) {
        QString error;
        if (!addBenchEmployees(config.database, config.benches, &error)) {
            say(QStringLiteral("cannot add the benches' technicians: ") + error);
            return 2;
        }
        const std::optional<LimsBaseline> before = readBaseline(config.database, &error);
        const auto outstanding = countOutstanding(config.database, &error);
        if (!before || !outstanding) {
            say(QStringLiteral("cannot read the LIMS file: ") + error);
            return 2;
        }
        baseline = *before;
        labText = QStringLiteral("; laboratory: %1 outstanding particle counts in %2 racks")
                      .arg(outstanding->first)
                      .arg(outstanding->second);
    }

    // The server.
    ServerProcess server;
    QString serverLog;
    if (config.startServer) {
        config.user = QStringLiteral("load");
        // A fresh login for this run only; the server keeps its hash, the tool the password.
        config.password = QString::number(QRandomGenerator::system()->generate64(), 16) +
                          QString::number(QRandomGenerator::system()->generate64(), 16);
        config.controlFile = work.filePath(QStringLiteral("faults.conf"));
        writeFile(config.controlFile, QString());
        const QString serverConfig = work.filePath(QStringLiteral("lims-server.conf"));
        writeFile(serverConfig,
                  QStringLiteral("database = %1\nlisten = 127.0.0.1\nuser = %2\npassword_hash = "
                                 "%3\ncontrol = %4\n")
                      .arg(QFileInfo(config.database).absoluteFilePath(), config.user,
                           serverlogin::hashPassword(config.password), config.controlFile));
        const QString program =
            config.serverProgram.isEmpty() ? defaultServerProgram() : config.serverProgram;
        if (program.isEmpty()) {
            say(QStringLiteral("orvane-lims-server not found: name it with --server-program"));
            return 2;
        }
        serverLog = work.filePath(QStringLiteral("server.log"));
        quint16 port = 0;
        QString error;
        if (!server.start(program,
                          {QStringLiteral("--config"), serverConfig, QStringLiteral("--port"),
                           QStringLiteral("0")},
                          serverLog, &port, &error)) {
            say(error);
            return 2;
        }
        config.host = QStringLiteral("127.0.0.1");
        config.port = port;
        say(QStringLiteral("server started on 127.0.0.1:%1").arg(port));
    }

    // The link cuts, between the benches and the server.
    std::unique_ptr<LinkCutProxy> proxy;
    QString benchHost = config.host;
    quint16 benchPort = config.port;
    if (!config.cutKinds.empty()) {
        proxy = std::make_unique<LinkCutProxy>(config.host, config.port, config.seed);
        QString error;
        if (!proxy->start(&error)) {
            say(QStringLiteral("the link-cutting proxy did not start: ") + error);
            return 2;
        }
        for (const LinkCutProxy::Rule& rule :
             cutRules(config.cutKinds, config.cutTargets, config.cutProbability, config.cutTimes))
            proxy->addRule(rule);
        benchHost = QStringLiteral("127.0.0.1");
        benchPort = proxy->port();
    }
    const QString benchConnection = connectionString(config, benchHost, benchPort);

    // The run.
    say(QStringLiteral("%1 benches for %2 s ...")
            .arg(config.benches)
            .arg(config.durationMs / 1000.0));
    RunClock clock;
    StartGate gate;
    StopSignal stop;
    Progress progress;
    std::vector<std::unique_ptr<Bench>> benches;
    std::vector<std::thread> threads;
    for (int i = 0; i < config.benches; ++i) {
        benches.push_back(std::make_unique<Bench>(i, config, benchConnection, settingsFolder, clock,
                                                  gate, stop, progress));
        Bench* bench = benches.back().get();
        threads.emplace_back([bench] { bench->run(); });
    }
    if (!gate.waitArrived(config.benches, SteadyClock::now() + std::chrono::seconds(120))) {
        say(QStringLiteral("not every bench logged in within 120 s; starting anyway"));
    } else if (std::all_of(benches.begin(), benches.end(), [](const std::unique_ptr<Bench>& b) {
                   return b->result.loginMicros < 0;
               })) {
        // Nothing to measure: a wrong login, address or driver.
        stop.stop();
        gate.open();
        for (std::thread& t : threads)
            t.join();
        say(QStringLiteral("no bench could log in: ") + benches.front()->result.loginError);
        return 2;
    }
    clock.restart();
    gate.open();
    const auto allFinished = [&] {
        return std::all_of(benches.begin(), benches.end(),
                           [](const std::unique_ptr<Bench>& b) { return b->finished.load(); });
    };
    QStringList serverFaultsApplied;
    std::size_t nextFault = 0;
    qint64 nextProgress = 5'000'000'000;
    qint64 serverDiedAt = -1;
    const qint64 end = config.durationMs * 1'000'000;
    const auto watch = [&] {
        if (server.started() && serverDiedAt < 0 && !server.running())
            serverDiedAt = clock.now();
    };
    while (clock.now() < end) {
        const qint64 now = clock.now();
        while (nextFault < config.faults.size() &&
               config.faults[nextFault].atMs * 1'000'000 <= now) {
            writeFile(config.controlFile, config.faults[nextFault].controlText);
            ++nextFault;
        }
        watch();
        if (serverDiedAt >= 0 || allFinished())
            break;
        if (now >= nextProgress) {
            say(QStringLiteral("%1 s: %2 samples, %3 statements, %4 not done")
                    .arg(now / 1'000'000'000)
                    .arg(progress.samples.load())
                    .arg(progress.statements.load())
                    .arg(progress.notDone.load()));
            nextProgress += 5'000'000'000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const qint64 ranFor = clock.now();
    stop.stop();
    // The samples in the baths are finished at the benches' pace.
    const qint64 graceEnd = clock.now() + config.graceMs * 1'000'000 +
                            (config.pace > 0 ? qint64(30e9 / config.pace) : 0);
    while (!allFinished() && clock.now() < graceEnd) {
        watch();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    watch();
    int stuck = 0;
    for (std::size_t i = 0; i < benches.size(); ++i) {
        if (benches[i]->finished)
            threads[i].join();
        else
            ++stuck;
    }
    if (!config.faults.empty())
        writeFile(config.controlFile, QString());

    // Is the server still there? A fresh connection, straight to it.
    QString probeError;
    if (stuck == 0) {
        AppContext probeContext;
        probeContext.Settings_Folder = settingsFolder;
        OdbcConnector probe;
        ConnectionRequest request;
        request.connectionString = connectionString(config, config.host, config.port);
        request.connectionTimeoutSeconds = 20;
        const StatementOutcome outcome = probe.execute(
            request, probeContext.rack().outstandingTestsStatement(false, kTestGroup));
        for (const DbError& e : outcome.errors) {
            if (e.number != 0 && probeError.isEmpty())
                probeError = QStringLiteral("Error[%1] %2").arg(e.number).arg(e.description);
        }
    }
    std::vector<LinkCutProxy::CutRecord> cuts;
    if (proxy && stuck == 0) {
        proxy->stop();
        cuts = proxy->cuts();
    }
    bool serverStoppedBadly = false;
    if (server.started() && stuck == 0) {
        if (serverDiedAt < 0) {
            server.stop();
            serverStoppedBadly = !server.endedCleanly();
        }
    }

    // The figures.
    std::array<std::vector<qint64>, kKindCount> micros;
    std::array<std::array<int, 4>, kKindCount> verdicts{};
    std::vector<qint64> allMicros;
    std::array<int, 4> allVerdicts{};
    QHash<QString, int> errors;
    std::vector<SaveRecord> saves;
    std::vector<WriteRecord> writes;
    std::vector<RackHold> holds;
    int samples = 0, retried = 0, noFreeRack = 0, logins = 0, outOfWork = 0, loginFailed = 0;
    std::vector<qint64> loginMicros;
    QString setupError;
    for (const auto& bench : benches) {
        if (!bench->finished)
            continue;
        const BenchResult& r = bench->result;
        for (int k = 0; k < kKindCount; ++k) {
            micros[k].insert(micros[k].end(), r.micros[k].begin(), r.micros[k].end());
            allMicros.insert(allMicros.end(), r.micros[k].begin(), r.micros[k].end());
            for (int v = 0; v < 4; ++v) {
                verdicts[k][v] += r.verdicts[k][v];
                allVerdicts[v] += r.verdicts[k][v];
            }
        }
        for (auto it = r.errors.constBegin(); it != r.errors.constEnd(); ++it)
            errors[it.key()] += it.value();
        saves.insert(saves.end(), r.saves.begin(), r.saves.end());
        writes.insert(writes.end(), r.writes.begin(), r.writes.end());
        holds.insert(holds.end(), r.holds.begin(), r.holds.end());
        samples += r.samples;
        retried += r.retried;
        noFreeRack += r.noFreeRack;
        logins += r.logins;
        if (r.loginMicros >= 0)
            loginMicros.push_back(r.loginMicros);
        else
            ++loginFailed;
        outOfWork += r.outOfWork ? 1 : 0;
        if (setupError.isEmpty())
            setupError = r.setupError;
    }

    QString report;
    const QString title =
        config.label.isEmpty() ? QStringLiteral("%1 benches").arg(config.benches) : config.label;
    report += QStringLiteral("\n#### Load run: %1\n\n").arg(title);
    report += QStringLiteral("%1 benches, pace %2, %3 s, at most %4 samples a rack, seed %5%6.  \n")
                  .arg(config.benches)
                  .arg(config.pace > 0 ? QString::number(config.pace) : QStringLiteral("max"))
                  .arg(QString::number(ranFor / 1e9, 'f', 1))
                  .arg(config.samplesPerRack)
                  .arg(config.seed)
                  .arg(labText);
    QString cutText = QStringLiteral("none");
    if (!config.cutKinds.empty()) {
        QMap<QString, int> made;
        for (const LinkCutProxy::CutRecord& cut : cuts)
            ++made[cutName(cut.cut)];
        QStringList madeText;
        for (auto it = made.constBegin(); it != made.constEnd(); ++it)
            madeText.append(QStringLiteral("%1 %2").arg(it.value()).arg(it.key()));
        cutText =
            QStringLiteral("%1 on %2, probability %3%4; cut: %5")
                .arg(config.cutText, config.cutTargetText)
                .arg(config.cutProbability)
                .arg(
                    config.cutTimes >= 0
                        ? QStringLiteral(", at most %1 per kind and statement").arg(config.cutTimes)
                        : QString())
                .arg(madeText.isEmpty() ? QStringLiteral("none")
                                        : madeText.join(QStringLiteral(", ")));
    }
    report += QStringLiteral("Link cuts: %1.  \nServer faults: %2.\n\n")
                  .arg(cutText, config.faultText.isEmpty()
                                    ? QStringLiteral("none")
                                    : QStringLiteral("`%1`").arg(config.faultText));
    report += QStringLiteral("| Statement | Sent | p50 ms | p95 ms | p99 ms | max ms | Refused | "
                             "Failed | Unknown |\n|---|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    for (int k = 0; k < kKindCount; ++k)
        report += figuresRow(kindName(Kind(k)), summarize(micros[k]), verdicts[k]);
    report += figuresRow(QStringLiteral("**all**"), summarize(allMicros), allVerdicts);
    const LatencySummary login = summarize(loginMicros);
    report += QStringLiteral("\nSamples: %1 (%2 a second). Logins: %3 (first logins before the "
                             "start: p50 %4 ms, max %5 ms%6). Time-out retries: %7. No free "
                             "rack: %8 times. Benches out of samples: %9.\n")
                  .arg(samples)
                  .arg(QString::number(ranFor > 0 ? samples / (ranFor / 1e9) : 0, 'f', 1))
                  .arg(logins)
                  .arg(ms(login.p50Ms), ms(login.maxMs))
                  .arg(loginFailed > 0 ? QStringLiteral(", %1 failed").arg(loginFailed) : QString())
                  .arg(retried)
                  .arg(noFreeRack)
                  .arg(outOfWork);

    // The checks.
    QStringList faults;
    QStringList details;
    const auto listed = [&](const QString& what, const QStringList& items) {
        for (int i = 0; i < items.size() && i < kListedFaults; ++i)
            details.append(QStringLiteral("- %1: %2").arg(what, items.at(i)));
        if (items.size() > kListedFaults)
            details.append(
                QStringLiteral("- %1: %2 more").arg(what).arg(items.size() - kListedFaults));
    };
    // What the proxy did to a statement, for the details.
    const auto cutOf = [&](const QString& piece, const QString& statementPiece) {
        for (const LinkCutProxy::CutRecord& cut : cuts) {
            if (cut.statement.contains(piece) && cut.statement.contains(statementPiece))
                return QStringLiteral(" [link cut %1]").arg(LinkCutProxy::cutName(cut.cut));
        }
        return QString();
    };
    QList<std::pair<QString, QString>> checks;
    const auto check = [&](const QString& name, int count, const QString& detail = QString()) {
        checks.append({name, detail.isEmpty() ? QString::number(count) : detail});
        if (count > 0)
            faults.append(QStringLiteral("%1 %2").arg(count).arg(name.toLower()));
    };

    if (!setupError.isEmpty())
        faults.append(QStringLiteral("setup: ") + setupError);
    // For the one-line summary: "-" where the LIMS was not checked.
    QString lostCount = QStringLiteral("-"), doubledCount = lostCount, unackCount = lostCount,
            resentCount = lostCount;
    std::optional<LimsState> lims;
    if (checkLims && stuck == 0) {
        QList<LabRun> runs;
        QSet<LabRun> seen;
        for (const SaveRecord& save : saves) {
            const LabRun run{save.labId, save.runNo};
            if (!seen.contains(run)) {
                seen.insert(run);
                runs.append(run);
            }
        }
        QStringList instruments;
        for (int i = 0; i < config.benches; ++i)
            instruments.append(benchInstrument(i));
        QString error;
        lims = readLimsState(config.database, runs, instruments, config.benches, baseline, &error);
        if (!lims)
            faults.append(QStringLiteral("the LIMS file could not be read after the run: ") +
                          error);
    }
    if (lims) {
        SaveFindings found = checkSaves(saves, lims->saves);
        lostCount = QString::number(found.lost.size());
        doubledCount = QString::number(found.doubled.size());
        unackCount = QString::number(found.storedThoughFailed.size());
        const auto annotate = [&](QStringList items) {
            for (QString& item : items)
                item += cutOf(item.section(QLatin1Char(' '), 1, 1), QStringLiteral("import_PC002"));
            return items;
        };
        checks.append({QStringLiteral("Saves answered DONE, each stored exactly once"),
                       QStringLiteral("%1 of %2").arg(found.storedOnce).arg(found.answeredDone)});
        check(QStringLiteral("Lost (answered DONE, not stored)"), int(found.lost.size()));
        listed(QStringLiteral("lost"), annotate(found.lost));
        check(QStringLiteral("Doubled (stored twice, or DONE twice)"), int(found.doubled.size()));
        listed(QStringLiteral("doubled"), annotate(found.doubled));
        check(QStringLiteral("Stored though answered as failed"),
              int(found.storedThoughFailed.size()));
        listed(QStringLiteral("stored though answered as failed"),
               annotate(found.storedThoughFailed));
        check(QStringLiteral("Stored count and test status disagree"),
              int(found.inconsistent.size()));
        listed(QStringLiteral("count and status disagree"), annotate(found.inconsistent));
        checks.append({QStringLiteral("Unknown outcome (allowed, either way)"),
                       QStringLiteral("%1: %2 stored, %3 not")
                           .arg(found.unknown)
                           .arg(found.unknownStored)
                           .arg(found.unknown - found.unknownStored)});
        checks.append({QStringLiteral("Saves answered as failed or refused"),
                       QString::number(found.answeredFailed)});

        if (lims->journalComplete) {
            const std::vector<Resend> resends = findResends(writes, lims->received);
            QStringList items;
            for (const Resend& r : resends)
                items.append(QStringLiteral("%1 sent %2, received %3: %4%5")
                                 .arg(kindName(r.kind))
                                 .arg(r.sent)
                                 .arg(r.received)
                                 .arg(r.statement.simplified(), cutOf(r.statement, r.statement)));
            check(QStringLiteral("Writes the LIMS received more often than sent"),
                  int(resends.size()));
            resentCount = QString::number(resends.size());
            listed(QStringLiteral("received more often than sent"), items);
        } else {
            checks.append({QStringLiteral("Writes the LIMS received more often than sent"),
                           QStringLiteral("not checked: the journal was trimmed")});
        }

        QStringList doubledRows, doubledBatches;
        for (auto it = lims->bathRows.constBegin(); it != lims->bathRows.constEnd(); ++it) {
            if (it.value() > 1)
                doubledRows.append(
                    QStringLiteral("sample %1 in the bath %2 times").arg(it.key()).arg(it.value()));
        }
        for (auto it = lims->openBathBatches.constBegin(); it != lims->openBathBatches.constEnd();
             ++it) {
            if (it.value() > 1)
                doubledBatches.append(QStringLiteral("instrument %1 has %2 open bath batches")
                                          .arg(it.key())
                                          .arg(it.value()));
        }
        check(QStringLiteral("Doubled bath rows"), int(doubledRows.size()));
        listed(QStringLiteral("doubled bath row"), doubledRows);
        check(QStringLiteral("Doubled bath batches"), int(doubledBatches.size()));
        listed(QStringLiteral("doubled bath batch"), doubledBatches);
        int leftInBath = 0;
        for (int rows : std::as_const(lims->bathRows))
            leftInBath += rows;
        checks.append({QStringLiteral("Samples left in a bath (after a failed or unknown answer)"),
                       QString::number(leftInBath)});

        const std::vector<HeldRack> unexplained = findUnexplainedHeldRacks(holds, lims->heldRacks);
        QStringList heldItems;
        for (const HeldRack& held : unexplained)
            heldItems.append(QStringLiteral("rack %1 held by bench %2 though its GET and PUT "
                                            "answers said otherwise")
                                 .arg(held.rackId)
                                 .arg(held.bench + 1));
        check(QStringLiteral("Racks left held against the answers"), int(unexplained.size()));
        listed(QStringLiteral("rack left held"), heldItems);
    } else if (!checkLims) {
        checks.append(
            {QStringLiteral("LIMS checks"), QStringLiteral("left out: no --database to read")});
    }

    const std::vector<RackOverlap> overlaps = findRackOverlaps(holds);
    QStringList overlapItems;
    for (const RackOverlap& o : overlaps)
        overlapItems.append(QStringLiteral("rack %1: bench %2's GET at %3 s answered done while "
                                           "bench %4 held it")
                                .arg(o.rackId)
                                .arg(o.intruder + 1)
                                .arg(QString::number(o.at / 1e9, 'f', 3))
                                .arg(o.holder + 1));
    check(QStringLiteral("Rack GET done while another bench held the rack"), int(overlaps.size()));
    listed(QStringLiteral("rack held twice"), overlapItems);

    QString serverText;
    int serverFault = 0;
    if (stuck > 0) {
        serverFault = 1;
        serverText = QStringLiteral("%1 benches still waiting for an answer %2 s after the end")
                         .arg(stuck)
                         .arg(config.graceMs / 1000);
    } else if (serverDiedAt >= 0) {
        serverFault = 1;
        serverText = QStringLiteral("died at %1 s: %2")
                         .arg(QString::number(serverDiedAt / 1e9, 'f', 1), server.endText());
    } else if (!probeError.isEmpty()) {
        serverFault = 1;
        serverText = QStringLiteral("did not answer after the run: %1").arg(probeError);
    } else if (serverStoppedBadly) {
        serverFault = 1;
        serverText =
            QStringLiteral("answered after the run, but on SIGTERM it %1").arg(server.endText());
    } else {
        serverText = server.started()
                         ? QStringLiteral("answered after the run; ended cleanly on SIGTERM")
                         : QStringLiteral("answered after the run");
    }
    checks.append({QStringLiteral("Server"), serverText});
    QString serverShort = QStringLiteral("ok");
    if (stuck > 0)
        serverShort = QStringLiteral("stopped answering");
    else if (serverDiedAt >= 0)
        serverShort = QStringLiteral("died at %1 s (%2)")
                          .arg(QString::number(serverDiedAt / 1e9, 'f', 1), server.endText());
    else if (serverFault)
        serverShort = serverText;
    if (serverFault)
        faults.append(QStringLiteral("server ") + serverText);

    report += QStringLiteral("\n| Check | Found |\n|---|---|\n");
    for (const auto& [name, value] : std::as_const(checks))
        report += QStringLiteral("| %1 | %2 |\n").arg(name, value);

    if (!errors.isEmpty()) {
        QList<std::pair<int, QString>> sorted;
        for (auto it = errors.constBegin(); it != errors.constEnd(); ++it)
            sorted.append({it.value(), it.key()});
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        report += QStringLiteral("\nNot done, by statement and answer:\n\n");
        for (int i = 0; i < sorted.size() && i < 15; ++i)
            report += QStringLiteral("    %1  %2\n")
                          .arg(sorted.at(i).first, 6)
                          .arg(sorted.at(i).second.left(160));
    }
    if (!details.isEmpty())
        report +=
            QStringLiteral("\nFaults:\n\n") + details.join(QLatin1Char('\n')) + QLatin1Char('\n');
    report += faults.isEmpty()
                  ? QStringLiteral("\nVerdict: PASS\n")
                  : QStringLiteral("\nVerdict: FAIL (%1)\n").arg(faults.join(QStringLiteral("; ")));
    // One row for a table of runs: | run | statements | p50 | p99 | max | failed / unknown |
    // lost | doubled | stored though failed | resent | server | verdict |
    const LatencySummary all = summarize(allMicros);
    report += QStringLiteral("\nSummary row:\n\n| %1 | %2 | %3 | %4 | %5 | %6 / %7 | %8 | %9 | ")
                  .arg(title)
                  .arg(all.count)
                  .arg(ms(all.p50Ms), ms(all.p99Ms), ms(all.maxMs))
                  .arg(allVerdicts[int(Verdict::Failed)])
                  .arg(allVerdicts[int(Verdict::Unknown)])
                  .arg(lostCount, doubledCount) +
              QStringLiteral("%1 | %2 | %3 | %4 |\n")
                  .arg(unackCount, resentCount, serverShort,
                       faults.isEmpty() ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    out(report);
    std::fflush(stdout);

    if (serverDiedAt >= 0 && !serverLog.isEmpty()) {
        // The server's last words, for whoever looks into it.
        QFile log(serverLog);
        if (log.open(QIODevice::ReadOnly)) {
            const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
            say(QStringLiteral("the server's last log lines:"));
            for (qsizetype i = qMax<qsizetype>(0, lines.size() - 12); i < lines.size(); ++i)
                std::fprintf(stderr, "    %s\n", lines.at(i).left(200).toLocal8Bit().constData());
        }
    }
    if (stuck > 0) {
        // Benches blocked on a LIMS that stopped answering cannot be joined: end here.
        std::fflush(stderr);
        std::_Exit(1);
    }
    for (std::thread& t : threads) {
        if (t.joinable())
            t.join();
    }
    if (!setupError.isEmpty() && samples == 0)
        return 2;
    return faults.isEmpty() ? 0 : 1;
}

} // namespace limsload
