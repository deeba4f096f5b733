#include "e2e/BenchE2E.h"
#include "seams/Activity.h"

#include "LinkCutProxy.h"
#include "counter/CounterReport.h"
#include "lims/EmbeddedLims.h"

#include "app/ui/UiWindows.h"
#include "bath/ui/Form_Test.h"
#include "employee/Employee.h"
#include "racks/Rack.h"
#include "racks/ui/Form_Rack.h"
#include "results/PrtCount.h"
#include "session/ui/Form_Header.h"
#include "session/ui/Form_Login.h"
#include "support/SwallowingListener.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

// A sample enters the bath, waits out its bath time, is counted after a check, saved, and
// leaves the bath when the technician declines a rerun.
void sampleFromBathToSavedResult(BenchE2E& e) {
    ASSERT_FALSE(e.counterPath.isEmpty()) << e.sim.errors().toStdString();
    ASSERT_TRUE(e.seeded);
    AppContext& ctx = e.t.ctx;
    BenchModels& models = e.t.models;
    ASSERT_TRUE(models.employee().Login("demo1"));

    Form_Test test(ctx, models.bench(), models.rackSession(), models.rack(), models.prtCount());
    // The count logs land in the folder the installation names (paths.log_folder).
    test.Form_Load();
    EXPECT_EQ(models.employee().Station, "PARTICLE COUNT");
    EXPECT_EQ(models.station().Instrument_Id, "PC002");

    Rack& rack = models.rack();
    rack.Rack_Desc = "PC RACK 01";
    rack.Rack_Load(rack.Rack_Desc, models.station().Test_Group);
    ASSERT_TRUE(rack.Rack_Status_Update("GET"));
    int index = -1;
    for (int k = 1; k <= rack.posCount() && index < 0; ++k)
        if (rack.Pos(k)->Status == "READY")
            index = k - 1;
    ASSERT_GE(index, 0);
    const QString lab = rack.Pos(index + 1)->Sample_Desc;

    ASSERT_TRUE(test.bench.takeSample(index, lab, "READY"));
    EXPECT_EQ(test.lbl_wo[index]->text(), lab + " ");
    test.bench.Timer1_Timer();
    EXPECT_EQ(test.lbl_inBath[index]->text(), "SHAKE");
    e.t.clock->advance(20);
    test.bench.Timer1_Timer();
    EXPECT_EQ(test.lbl_inBath[index]->text(), "START");

    e.pressRunOnEveryCount();
    e.t.dialogs->setNextAnswer(AnswerNo);
    test.img_bath_Click(index); // the first count after start-up is a check
    EXPECT_EQ(e.countsRun, 1);
    EXPECT_EQ(test.lbl_woHdr[0]->text(), "CHECK");
    EXPECT_EQ(test.bench.SamplesSinceCheck, 0);

    test.img_bath_Click(index); // now the sample itself
    EXPECT_EQ(e.countsRun, 2);
    EXPECT_TRUE(e.t.dialogs->alerts.isEmpty()) << e.t.dialogs->alerts.join("|").toStdString();
    ASSERT_EQ(e.t.dialogs->questions.size(), 1);
    EXPECT_TRUE(e.t.dialogs->questions.first().contains("Do you want to rerun the sample?"));
    EXPECT_TRUE(models.prtCount().saveOk);
    EXPECT_TRUE(test.bench.bath[index].isFree());
    EXPECT_EQ(test.lbl_woHdr[0]->text(), lab);
    ASSERT_NE(test.histogram(), nullptr);
    EXPECT_EQ(test.histogram()->lbl_CODE->text(), test.h0[0]->text());
    EXPECT_TRUE(test.histogram()->lbl_classes->text().startsWith("NAS 1638 class "));
    // The next count is expected to take as long as this one did (--count-time 0.3).
    EXPECT_NEAR(models.bench().run.lastTestDuration, 0.3, 1e-9);

    EXPECT_EQ(
        e.journal({"exec lab.dbo.validate_password", "exec labrack.dbo.rack_acquisition_upd",
                   "exec labrack.dbo.get_pc_history", "exec labrack.dbo.set_PC_Bath",
                   "exec Lab.dbo.import_PC002"}),
        (QStringList{"exec lab.dbo.validate_password", "exec labrack.dbo.rack_acquisition_upd",
                     "exec labrack.dbo.get_pc_history", "exec labrack.dbo.set_PC_Bath",
                     "exec Lab.dbo.import_PC002", "exec labrack.dbo.set_PC_Bath"}));
    test.bench.waitForLogs();
    const QStringList logged = e.readFile("PC_Active.csv").split("\r\n");
    ASSERT_EQ(logged.size(), 4); // empty first line, two reports, the final line end
    EXPECT_TRUE(logged[1].startsWith("!LPR1,"));
    EXPECT_TRUE(logged[2].startsWith("!LPR1,"));
    EXPECT_TRUE(e.readFile("PC_STD_Passed.csv").contains("!LPR1,"));
}

// Three counter reports, each with counts of its own (volume 20), in a file for the simulated
// counter to send in turn.
struct ThreeReports {
    ThreeReports() {
        const std::array<std::int64_t, 6> counts[3] = {{40000, 4000, 1200, 400, 100, 20},
                                                       {20000, 2000, 300, 160, 40, 0},
                                                       {10000, 1000, 200, 100, 20, 0}};
        QFile reports(path());
        if (!reports.open(QIODevice::WriteOnly))
            return;
        for (const auto& c : counts) {
            CounterReportContent content;
            content.counts = c;
            content.volume = 20;
            reports.write(formatCounterReport(content).toLatin1() + "\n");
        }
    }
    QString path() const { return dir.filePath("reports.txt"); }
    QTemporaryDir dir;
};

// The first two READY samples of PC RACK 01, put into the bath by a technician logged in on the
// test window, their bath time waited out.
struct TwoSamplesInTheBath {
    QList<int> positions;
    QString labA;
    QString labB;
};

void putTwoSamplesInTheBath(BenchE2E& e, Form_Test& test, TwoSamplesInTheBath& bath) {
    ASSERT_FALSE(e.counterPath.isEmpty()) << e.sim.errors().toStdString();
    ASSERT_TRUE(e.seeded);
    BenchModels& models = e.t.models;
    ASSERT_TRUE(models.employee().Login("demo1"));
    test.bench.logFolder = e.dir.path();
    test.Form_Load();

    Rack& rack = models.rack();
    rack.Rack_Desc = "PC RACK 01";
    rack.Rack_Load(rack.Rack_Desc, models.station().Test_Group);
    ASSERT_TRUE(rack.Rack_Status_Update("GET"));
    for (int k = 1; k <= rack.posCount() && bath.positions.size() < 2; ++k)
        if (rack.Pos(k)->Status == "READY")
            bath.positions.append(k - 1);
    ASSERT_EQ(bath.positions.size(), 2);
    bath.labA = rack.Pos(bath.positions[0] + 1)->Sample_Desc;
    bath.labB = rack.Pos(bath.positions[1] + 1)->Sample_Desc;
    for (int index : bath.positions)
        ASSERT_TRUE(test.bench.takeSample(index, rack.Pos(index + 1)->Sample_Desc, "READY"));
    e.t.clock->advance(20);
    test.bench.Timer1_Timer();
}

// The counts the LIMS holds for the two samples, in the order they were saved: "LAB 2/5/15".
QStringList countsHeldFor(BenchE2E& e, const QString& labA, const QString& labB) {
    const std::shared_ptr<EmbeddedLims> store = e.connector->store(e.t.ctx.limsConnection());
    ResultSet saved =
        store->db().query("SELECT s.lab_number AS LAB, t.pc2 AS PC2, t.pc5 AS PC5, t.pc15 AS PC15 "
                          "FROM testgroup_pc t JOIN samples s ON s.lab_id = t.lab_id "
                          "WHERE s.lab_number IN (?, ?) ORDER BY t.result_id",
                          {labA, labB});
    QStringList rows;
    for (; !saved.atEnd(); saved.moveNext())
        rows << QStringLiteral("%1 %2/%3/%4")
                    .arg(saved.text("LAB"))
                    .arg(saved.value("PC2").toLongLong())
                    .arg(saved.value("PC5").toLongLong())
                    .arg(saved.value("PC15").toLongLong());
    return rows;
}

// A sample's count interrupted by Esc, then the next sample counted: the window refuses to
// close while it counts, so each sample's own report is saved to it, and the LIMS holds each
// sample's own counts.
TEST(BenchEndToEnd, EscDuringACountThenTheNextSampleEachKeepsItsOwnCounts) {
    // In turn: the check, sample A, sample B. Counts long enough for the technician's Esc to
    // come while one runs.
    const ThreeReports reports;
    BenchE2E e({"--reports", reports.path(), "--count-time", "1"});
    Form_Test test(e.t.ctx, e.t.models.bench(), e.t.models.rackSession(), e.t.models.rack(),
                   e.t.models.prtCount());
    TwoSamplesInTheBath bath;
    putTwoSamplesInTheBath(e, test, bath);
    if (::testing::Test::HasFatalFailure())
        return;
    const QList<int>& ready = bath.positions;
    const QString& labA = bath.labA;
    const QString& labB = bath.labB;

    // The technician presses Esc (and the title bar's close button) while A is counted.
    bool escaped = false;
    bool stayedOpen = false;
    QTimer escape;
    escape.setInterval(10);
    QObject::connect(&escape, &QTimer::timeout, [&] {
        auto* window = qobject_cast<form_Action*>(QApplication::activeModalWidget());
        if (escaped || !window || window->Lab_Number != labA ||
            window->img_RunSample->tag != "RUN SAMPLE")
            return;
        escaped = true;
        QTest::keyClick(window, Qt::Key_Escape);
        window->close();
        stayedOpen = window->isVisible();
    });
    escape.start();
    e.pressRunOnEveryCount();
    e.t.dialogs->setNextAnswer(AnswerNo);
    e.t.dialogs->setNextAnswer(AnswerNo);

    test.img_bath_Click(ready[0]); // the check
    EXPECT_EQ(test.lbl_woHdr[0]->text(), "CHECK");
    test.img_bath_Click(ready[0]); // sample A, with Esc during its count
    EXPECT_TRUE(escaped);
    EXPECT_TRUE(stayedOpen);
    test.img_bath_Click(ready[1]); // sample B
    EXPECT_EQ(e.countsRun, 3);
    EXPECT_TRUE(e.t.dialogs->alerts.isEmpty()) << e.t.dialogs->alerts.join("|").toStdString();
    EXPECT_EQ(e.t.dialogs->questions.size(), 2);

    const QStringList rows = countsHeldFor(e, labA, labB);
    EXPECT_EQ(rows.join("; ").toStdString(),
              (labA + " 20000/2000/300; " + labB + " 10000/1000/200").toStdString());
    // Every report is in the count log once, the check's first.
    test.bench.waitForLogs();
    const QStringList logged = e.readFile("PC_Active.csv").split("\r\n");
    ASSERT_EQ(logged.size(), 5);
    EXPECT_TRUE(logged[1].contains(",40000,4000,1200,"));
    EXPECT_TRUE(logged[2].contains(",20000,2000,300,"));
    EXPECT_TRUE(logged[3].contains(",10000,1000,200,"));
}

// A sample taken out of the bath (OUT) while it is counted, then the next sample counted: the
// removal stops the counter, so the next sample's window takes the report of its own count,
// the LIMS holds it for that sample alone, and every report sent is in the count log in order.
TEST(BenchEndToEnd, OutDuringACountThenTheNextSampleEachKeepsItsOwnCounts) {
    // In turn: the check, then the next report the counter sends (sample B's), then one more.
    const ThreeReports reports;
    BenchE2E e({"--reports", reports.path(), "--count-time", "1"});
    Form_Test test(e.t.ctx, e.t.models.bench(), e.t.models.rackSession(), e.t.models.rack(),
                   e.t.models.prtCount());
    TwoSamplesInTheBath bath;
    putTwoSamplesInTheBath(e, test, bath);
    if (::testing::Test::HasFatalFailure())
        return;
    const QList<int>& ready = bath.positions;
    const QString& labA = bath.labA;
    const QString& labB = bath.labB;

    // The technician runs every count, presses OUT while A is counted, and waits a little
    // longer than a count before running B (a count left running would report meanwhile).
    bool removed = false;
    QPointer<form_Action> started;
    QElapsedTimer sinceOpened;
    QPointer<form_Action> opened;
    QTimer technician;
    technician.setInterval(20);
    QObject::connect(&technician, &QTimer::timeout, [&] {
        auto* window = qobject_cast<form_Action*>(QApplication::activeModalWidget());
        if (!window)
            return;
        if (window != opened) {
            opened = window;
            sinceOpened.start();
        }
        if (window != started && window->img_RunSample->tag == "STOP" &&
            window->link.Counter_Data.contains("!REMOTE+")) {
            if (window->Lab_Number == labB && sinceOpened.elapsed() < 1500)
                return;
            started = window;
            window->img_RunSample_Click();
        } else if (window->Lab_Number == labA && !removed &&
                   window->img_RunSample->tag == "RUN SAMPLE" &&
                   window->link.Counter_Data.contains("!S")) {
            removed = true;
            window->remove_Click();
        }
    });
    technician.start();
    e.t.dialogs->setNextAnswer(AnswerNo);

    test.img_bath_Click(ready[0]); // the check
    EXPECT_EQ(test.lbl_woHdr[0]->text(), "CHECK");
    test.img_bath_Click(ready[0]); // sample A, taken out while it is counted
    EXPECT_TRUE(removed);
    EXPECT_TRUE(test.bench.bath[ready[0]].isFree());
    test.img_bath_Click(ready[1]); // sample B
    EXPECT_TRUE(e.t.dialogs->alerts.isEmpty()) << e.t.dialogs->alerts.join("|").toStdString();
    EXPECT_EQ(e.t.dialogs->questions.size(), 1);

    const QStringList rows = countsHeldFor(e, labA, labB);
    EXPECT_EQ(rows.join("; ").toStdString(), (labB + " 20000/2000/300").toStdString());
    // Every report the counter sent is in the count log, in the order it was sent.
    test.bench.waitForLogs();
    const QStringList logged = e.readFile("PC_Active.csv").split("\r\n");
    ASSERT_EQ(logged.size(), 4) << e.readFile("PC_Active.csv").toStdString();
    EXPECT_TRUE(logged[1].contains(",40000,4000,1200,"));
    EXPECT_TRUE(logged[2].contains(",20000,2000,300,"));
}

// Noise on the counter line (a noise line with commas, binary garbage, text before the tag on
// the report's own line) never reaches the record judged or the count logs.
TEST(BenchEndToEnd, LineNoiseNeverReachesTheRecordOrTheLogs) {
    BenchE2E e({"--noise", "#,3,x", "--garbage", "11500", "--line-noise", "xx,yy"});
    ASSERT_FALSE(e.counterPath.isEmpty()) << e.sim.errors().toStdString();
    ASSERT_TRUE(e.seeded);
    AppContext& ctx = e.t.ctx;
    BenchModels& models = e.t.models;
    ASSERT_TRUE(models.employee().Login("demo1"));
    Form_Test test(ctx, models.bench(), models.rackSession(), models.rack(), models.prtCount());
    test.bench.logFolder = e.dir.path();
    test.Form_Load();
    e.pressRunOnEveryCount();
    models.bench().run.Current_Task = "CHECK";
    int index = -1;
    test.bench.Run_Sample(index);
    EXPECT_EQ(e.countsRun, 1);
    EXPECT_TRUE(e.t.dialogs->alerts.isEmpty()) << e.t.dialogs->alerts.join("|").toStdString();
    EXPECT_EQ(test.h0[0]->text(), "15/13/8");
    EXPECT_EQ(test.bench.SamplesSinceCheck, 0);
    test.bench.waitForLogs();
    const QStringList logged = e.readFile("PC_Active.csv").split("\r\n");
    ASSERT_EQ(logged.size(), 3) << e.readFile("PC_Active.csv").size();
    EXPECT_TRUE(logged[1].startsWith("!LPR1,"));
    EXPECT_EQ(logged[1].split(',').size(), 33);
    EXPECT_TRUE(logged[1].contains(",4446,908,51,13,0,0,"));
    EXPECT_EQ(e.readFile("PC_STD_Passed.csv"), "\r\n" + logged[1] + "\r\n");
}

TEST(BenchEndToEnd, SampleFromBathToSavedResult) {
    BenchE2E e;
    sampleFromBathToSavedResult(e);
}

// The same through FreeTDS's ODBC driver and orvane-lims-server.
TEST(BenchEndToEnd, SampleFromBathToSavedResultOverTheWire) {
    if (OdbcTestSetup::freeTdsDriverPath().isEmpty())
        GTEST_SKIP() << "FreeTDS's ODBC driver (Debian package tdsodbc) is not installed";
    BenchE2E e({}, BenchE2E::Lims::OverTheWire);
    ASSERT_TRUE(e.limsReady) << e.server.log().toStdString();
    sampleFromBathToSavedResult(e);
    EXPECT_GE(e.server.count("statement: exec Lab.dbo.import_PC002"), 1);
    EXPECT_EQ(e.server.count("login of 'trainer'"), 1); // one login for the whole session
}

// The LIMS link is cut after the count's save ran and before its answer: the bench reads back,
// finds the count stored, and goes on as after any save, without an alert; the LIMS got the
// save once and holds the count once.
TEST(BenchEndToEnd, SaveWhoseAnswerIsLostIsFoundStoredOverTheWire) {
    if (OdbcTestSetup::freeTdsDriverPath().isEmpty())
        GTEST_SKIP() << "FreeTDS's ODBC driver (Debian package tdsodbc) is not installed";
    BenchE2E e({}, BenchE2E::Lims::OverTheWire);
    ASSERT_TRUE(e.limsReady) << e.server.log().toStdString();
    ASSERT_FALSE(e.counterPath.isEmpty()) << e.sim.errors().toStdString();
    LinkCutProxy proxy(QStringLiteral("127.0.0.1"), e.server.port());
    QString error;
    ASSERT_TRUE(proxy.start(&error)) << error.toStdString();
    proxy.addRule({QStringLiteral("import_PC002"), LinkCutProxy::Cut::BeforeAnswer, 1, 1.0, 20});
    AppContext& ctx = e.t.ctx;
    BenchModels& models = e.t.models;
    ctx.setConnectionString(
        e.server.connectionString().replace(QStringLiteral("Port=%1;").arg(e.server.port()),
                                            QStringLiteral("Port=%1;").arg(proxy.port())));
    ASSERT_TRUE(models.employee().Login("demo1"));
    Form_Test test(ctx, models.bench(), models.rackSession(), models.rack(), models.prtCount());
    test.Form_Load();
    Rack& rack = models.rack();
    rack.Rack_Desc = "PC RACK 01";
    rack.Rack_Load(rack.Rack_Desc, models.station().Test_Group);
    ASSERT_TRUE(rack.Rack_Status_Update("GET"));
    int index = -1;
    for (int k = 1; k <= rack.posCount() && index < 0; ++k)
        if (rack.Pos(k)->Status == "READY")
            index = k - 1;
    ASSERT_GE(index, 0);
    ASSERT_TRUE(test.bench.takeSample(index, rack.Pos(index + 1)->Sample_Desc, "READY"));
    e.t.clock->advance(20);
    test.bench.Timer1_Timer();

    e.pressRunOnEveryCount();
    e.t.dialogs->setNextAnswer(AnswerNo);
    test.img_bath_Click(index); // the check
    test.img_bath_Click(index); // the sample, whose save's answer is lost
    EXPECT_EQ(e.countsRun, 2);
    EXPECT_EQ(proxy.cuts().size(), 1u);
    EXPECT_TRUE(e.t.dialogs->alerts.isEmpty()) << e.t.dialogs->alerts.join("|").toStdString();
    ASSERT_EQ(e.t.dialogs->questions.size(), 1);
    EXPECT_TRUE(e.t.dialogs->questions.first().contains("Do you want to rerun the sample?"));
    EXPECT_TRUE(test.bench.bath[index].isFree());
    EXPECT_EQ(e.journal({"exec Lab.dbo.import_PC002"}).size(), 1);
    test.bench.waitForLogs();
    EXPECT_TRUE(QDir(e.dir.path()).entryList({"PC_Unsaved_*"}).isEmpty());
    proxy.stop();
}

} // namespace

#include "seams/ui/Form_Alert.h"
#include "seams/ui/Form_AlertYesNo.h"
#include "seams/ui/Form_KeyInput.h"
#include "seams/ui/UiDialogs.h"

namespace {

// Answers the touch boxes the way a technician would: types the password on the keyboard,
// presses run on the counter window, and answers questions from a list.
struct Technician {
    explicit Technician(const QString& password) : password(password) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] { act(); });
        timer.start();
    }
    void act() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* keyboard = qobject_cast<Form_KeyInput*>(modal)) {
            for (const QChar c : password) {
                for (int i = 0; i < Form_KeyInput::kKeyCount; ++i)
                    if (Form_KeyInput::keyTag(i).compare(QString(c), Qt::CaseInsensitive) == 0)
                        keyboard->lbl_Key_Click(i);
            }
            keyboard->Key_Command("CMD_ENTER");
        } else if (auto* question = qobject_cast<Form_AlertYesNo*>(modal)) {
            questions.append(question->Message);
            const int answer = answers.isEmpty() ? AnswerClosed : answers.takeFirst();
            (answer == AnswerYes ? question->lbl_Yes : question->lbl_no)->click();
        } else if (auto* alert = qobject_cast<Form_Alert*>(modal)) {
            alerts.append(alert->Message);
            alert->lbl_ok->click();
        } else if (auto* counter = qobject_cast<form_Action*>(modal)) {
            if (counter != lastRun && counter->img_RunSample->tag == "STOP" &&
                counter->link.Counter_Data.contains("!REMOTE+")) {
                lastRun = counter;
                ++countsRun;
                counter->img_RunSample_Click();
            }
        }
    }
    QString password;
    QList<int> answers;
    QStringList questions;
    QStringList alerts;
    QTimer timer;
    QPointer<form_Action> lastRun;
    int countsRun = 0;
};

// Log in on the keyboard, take the first rack, count a sample, move on, log out and exit.
TEST(BenchEndToEnd, FromLoginToExitThroughTheWindows) {
    BenchE2E e;
    ASSERT_FALSE(e.counterPath.isEmpty()) << e.sim.errors().toStdString();
    AppContext& ctx = e.t.ctx;
    BenchModels& models = e.t.models;
    auto dialogs = std::make_shared<UiDialogs>(ctx);
    ctx.setDialogs(dialogs);

    Windows windows(models);
    Form_Login& login = windows.login;
    Form_Header& header = windows.header;
    Form_Test& test = windows.test;
    Form_Rack& rackWindow = windows.rack;
    test.bench.logFolder = e.dir.path();
    login.show();

    Technician technician("demo1");
    technician.answers = {AnswerNo, AnswerYes}; // no rerun; yes, move on without saving
    login.cmd_Login_Click();
    ASSERT_TRUE(login.Login_Ok) << technician.alerts.join("|").toStdString();
    EXPECT_TRUE(rackWindow.isVisible() && test.isVisible() && header.isVisible());
    EXPECT_EQ(header.lbl_UserDesc->text(), "Anna Berger");
    EXPECT_EQ(header.lbl_Station->text(), "PARTICLE COUNT STATION [ PrtCount ]");

    Rack& rack = models.rack();
    ASSERT_FALSE(rack.Rack_Desc.isEmpty());
    const QString firstRack = rack.Rack_Desc;
    EXPECT_EQ(e.journal({"exec labrack.dbo.rack_acquisition_upd"}).size(), 1);

    int index = -1;
    for (int i = 0; i < rackWindow.tiles.size() && index < 0; ++i)
        if (rackWindow.session().positions.value(i).status == "READY")
            index = i;
    ASSERT_GE(index, 0);
    rackWindow.lbl_sample_Click(index);
    const QString lab = rackWindow.state.Sel_Sample;
    EXPECT_EQ(test.bench.bath[index].labNumber(), lab);

    e.t.clock->advance(20);
    test.bench.Timer1_Timer();
    test.img_bath_Click(index); // check
    test.img_bath_Click(index); // the sample
    EXPECT_EQ(technician.countsRun, 2);
    EXPECT_TRUE(test.bench.bath[index].isFree());
    ASSERT_FALSE(technician.questions.isEmpty());
    EXPECT_TRUE(technician.questions.first().contains("Do you want to rerun the sample?"));

    rackWindow.bttn_Nav_Click(1); // NEXT releases the rack first
    EXPECT_EQ(technician.questions.last(), "SAVE EDITED RESULTS?");
    const QStringList acquisitions = e.journal({"exec labrack.dbo.rack_acquisition_upd"});
    EXPECT_GE(acquisitions.size(), 2);
    const std::shared_ptr<EmbeddedLims> store = e.connector->store(ctx.limsConnection());
    StatementOutcome entries = store->journal(1000);
    QStringList actions;
    for (ResultSet& rs = entries.rows; !rs.atEnd(); rs.moveNext())
        if (rs.text("STATEMENT").startsWith("exec labrack.dbo.rack_acquisition_upd"))
            actions.append(rs.text("STATEMENT").section("@action = ", 1));
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions[0], "'GET'");
    EXPECT_EQ(actions[1], "'PUT'");
    EXPECT_NE(rack.Rack_Desc, firstRack);

    header.img_Login->click(); // log out
    EXPECT_EQ(ctx.activity().state(), "HIBERNATE");
    EXPECT_FALSE(rackWindow.isVisible() || test.isVisible() || header.isVisible());
    EXPECT_TRUE(login.isVisible());

    login.App_Exit();
    EXPECT_EQ(e.t.programEnds, 1);
    EXPECT_TRUE(waitUntil([&] { return e.sim.errors().contains("<< REMOTE-"); }, 3000));
    EXPECT_TRUE(technician.alerts.isEmpty()) << technician.alerts.join("|").toStdString();
}

} // namespace

// The bench when the LIMS or the disk stops answering in the middle of a count: the interface
// keeps turning, the wait window offers Stop waiting, nothing is lost and nothing is doubled.
namespace {

// Stops the training server (SIGSTOP) as a hung machine does; resumes it when it goes.
struct StoppedServer {
    explicit StoppedServer(LimsServerProcess& server) : pid(pid_t(server.pid())) {
        ::kill(pid, SIGSTOP);
    }
    ~StoppedServer() { resume(); }
    void resume() {
        if (pid > 0)
            ::kill(pid, SIGCONT);
        pid = 0;
    }
    pid_t pid;
};

// Counts of one sample the LIMS file holds, read from the file itself.
qlonglong storedCounts(BenchE2E& e, const QString& lab) {
    ResultSet rs = e.connector->store(QString::fromLatin1(kEmbeddedLimsPrefix) + e.database)
                       ->db()
                       .query("SELECT COUNT(*) AS N FROM testgroup_pc t JOIN samples s ON "
                              "s.lab_id = t.lab_id WHERE s.lab_number = ?",
                              {lab});
    return rs.atEnd() ? -1 : rs.value("N").toLongLong();
}

// Takes the next READY sample of the rack on screen into the bath.
int takeAnotherSample(BenchE2E& e, Form_Test& test, const QList<int>& taken) {
    Rack& rack = e.t.models.rack();
    for (int k = 1; k <= rack.posCount(); ++k) {
        if (rack.Pos(k)->Status == "READY" && !taken.contains(k - 1) &&
            test.bench.takeSample(k - 1, rack.Pos(k)->Sample_Desc, "READY"))
            return k - 1;
    }
    return -1;
}

} // namespace

// The training server stops (SIGSTOP) just before a count's save. The bath goes on counting
// down another sample's time, Stop waiting leaves the count NOT SAVED, and once the server is
// back a send again leaves the count stored exactly once.
TEST(BenchStalls, ServerStoppedDuringASaveOverTheWire) {
    if (OdbcTestSetup::freeTdsDriverPath().isEmpty())
        GTEST_SKIP() << "FreeTDS's ODBC driver (Debian package tdsodbc) is not installed";
    BenchE2E e({}, BenchE2E::Lims::OverTheWire);
    ASSERT_TRUE(e.limsReady) << e.server.log().toStdString();
    e.t.ctx.config().set("wait.offer_stop_after", "2");
    Form_Test test(e.t.ctx, e.t.models.bench(), e.t.models.rackSession(), e.t.models.rack(),
                   e.t.models.prtCount());
    TwoSamplesInTheBath bath;
    putTwoSamplesInTheBath(e, test, bath);
    if (::testing::Test::HasFatalFailure())
        return;
    const int counted = bath.positions[0];
    const int countingDown = takeAnotherSample(e, test, bath.positions);
    ASSERT_GE(countingDown, 0);
    e.pressRunOnEveryCount();
    test.img_bath_Click(counted); // the check
    ASSERT_EQ(e.countsRun, 1);
    const qlonglong before = storedCounts(e, bath.labA);

    // The bath timer ticks on under the wait; the test's clock moves three seconds a second.
    QStringList countdown;
    e.t.dialogs->whileWaiting = [&](const WaitView&) {
        e.t.clock->advance(3);
        countdown.append(test.lbl_inBath[countingDown]->text());
    };
    e.t.dialogs->stopWhenOffered = true;
    {
        StoppedServer stopped(e.server);
        test.img_bath_Click(counted); // the sample: its save finds the server stopped
    }
    EXPECT_EQ(e.countsRun, 2);
    ASSERT_FALSE(e.t.dialogs->waitViews.isEmpty());
    EXPECT_EQ(e.t.dialogs->waitViews.first().what,
              QStringLiteral("Saving the count of sample %1 to the LIMS…").arg(bath.labA));
    countdown.removeDuplicates();
    EXPECT_GE(countdown.size(), 2) << countdown.join(" ").toStdString();
    ASSERT_EQ(e.t.dialogs->alerts.size(), 1);
    EXPECT_TRUE(e.t.dialogs->alerts[0].startsWith(
        "The LIMS could not be reached to confirm the count of sample " + bath.labA))
        << e.t.dialogs->alerts[0].toStdString();
    EXPECT_TRUE(test.bench.bath[counted].unsaved);
    EXPECT_TRUE(e.t.dialogs->questions.isEmpty());

    // The server is back: send again reads back first and stores the count once.
    e.t.dialogs->whileWaiting = nullptr;
    e.t.dialogs->stopWhenOffered = false;
    e.t.dialogs->alerts.clear();
    e.t.dialogs->setNextAnswer(AnswerYes); // send it again
    e.t.dialogs->setNextAnswer(AnswerNo);  // no rerun
    test.img_bath_Click(counted);
    EXPECT_TRUE(e.t.dialogs->alerts.isEmpty()) << e.t.dialogs->alerts.join("|").toStdString();
    EXPECT_EQ(storedCounts(e, bath.labA), before + 1);
    EXPECT_TRUE(test.bench.bath[counted].isFree());
    test.bench.waitForLogs();
    EXPECT_TRUE(QDir(e.dir.path()).entryList({"PC_Unsaved_*"}).isEmpty());
}

// A rack load through a link that swallows every byte: the bench turns, says what it waits for,
// and tells the technician after the login time-out, once, without trying again.
TEST(BenchStalls, RackLoadThroughASwallowingLinkIsToldAtTheLoginTimeOut) {
    if (OdbcTestSetup::freeTdsDriverPath().isEmpty())
        GTEST_SKIP() << "FreeTDS's ODBC driver (Debian package tdsodbc) is not installed";
    ASSERT_TRUE(OdbcTestSetup::instance().ready());
    SwallowingListener swallower;
    ASSERT_NE(swallower.port(), 0);
    TestContext t;
    t.ctx.setConnector(std::make_shared<OdbcConnector>());
    t.ctx.setConnectionString(QStringLiteral("Driver=FreeTDS;Server=127.0.0.1;Port=%1;"
                                             "TDS_Version=7.4;Database=lab;UID=u;PWD=p")
                                  .arg(swallower.port()));
    t.ctx.config().set("lims.login_timeout", "2");
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    Rack& rack = t.models.rack();
    rack.Rack_Load("PC RACK 01", "PrtCount");
    ticker.stop();
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(rack.posCount(), 0);
    ASSERT_FALSE(t.dialogs->waitViews.isEmpty());
    EXPECT_EQ(t.dialogs->waitViews.first().what, "Loading rack PC RACK 01…");
    ASSERT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_TRUE(
        t.dialogs->alerts[0].contains("The LIMS did not answer the login within 2 seconds."))
        << t.dialogs->alerts[0].toStdString();
    EXPECT_FALSE(t.dialogs->alerts[0].contains(QString::number(kQueryTimeoutError)));
    EXPECT_EQ(swallower.accepted(), 1);
}

#ifdef Q_OS_UNIX
// The count log is a FIFO nobody reads: the count's save waits for its line in the wait window,
// Stop waiting leaves it NOT SAVED, and once the disk answers a send again stores it once.
TEST(BenchStalls, StalledLogFileDuringACount) {
    BenchE2E e;
    ASSERT_EQ(::mkfifo(QFile::encodeName(e.dir.filePath("PC_Active.csv")).constData(), 0600), 0);
    e.t.ctx.config().set("wait.offer_stop_after", "1");
    e.t.dialogs->stopWhenOffered = true;
    Form_Test test(e.t.ctx, e.t.models.bench(), e.t.models.rackSession(), e.t.models.rack(),
                   e.t.models.prtCount());
    TwoSamplesInTheBath bath;
    putTwoSamplesInTheBath(e, test, bath);
    if (::testing::Test::HasFatalFailure())
        return;
    const int counted = bath.positions[0];
    const qlonglong before = storedCounts(e, bath.labA);
    e.pressRunOnEveryCount();
    test.img_bath_Click(counted); // the check: its line waits at the FIFO
    test.img_bath_Click(counted); // the sample
    EXPECT_EQ(e.countsRun, 2);
    EXPECT_TRUE(test.bench.bath[counted].unsaved);
    EXPECT_EQ(storedCounts(e, bath.labA), before);
    EXPECT_TRUE(e.t.dialogs->alerts.last().startsWith("The count of sample " + bath.labA +
                                                      " was not saved."));

    // A reader comes: the lines flow, and the count goes to the LIMS once at the next touch.
    const int reader = ::open(QFile::encodeName(e.dir.filePath("PC_Active.csv")).constData(),
                              O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    QByteArray logged;
    QElapsedTimer waited;
    waited.start();
    while (logged.count("!LPR1") < 2 && waited.elapsed() < 10000) {
        char buffer[4096];
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0)
            logged.append(buffer, n);
        else
            QTest::qWait(10);
    }
    EXPECT_EQ(logged.count("!LPR1"), 2);
    e.t.dialogs->stopWhenOffered = false;
    e.t.dialogs->setNextAnswer(AnswerYes); // send it again
    e.t.dialogs->setNextAnswer(AnswerNo);  // no rerun
    test.img_bath_Click(counted);
    ::close(reader);
    EXPECT_EQ(storedCounts(e, bath.labA), before + 1);
    EXPECT_TRUE(test.bench.bath[counted].isFree());
}
#endif

// The counter's report arrives while the counter window waits for the LIMS (a removal sent to
// a stopped server, a counter that ignores the halt): it is read, handled once the wait is
// over as the stray it is, logged, and never judged or saved.
TEST(BenchStalls, ReportDuringAWaitIsLoggedNotJudgedOverTheWire) {
    if (OdbcTestSetup::freeTdsDriverPath().isEmpty())
        GTEST_SKIP() << "FreeTDS's ODBC driver (Debian package tdsodbc) is not installed";
    BenchE2E e({"--ignore-halt", "--count-time", "1"}, BenchE2E::Lims::OverTheWire);
    ASSERT_TRUE(e.limsReady) << e.server.log().toStdString();
    e.t.ctx.config().set("wait.offer_stop_after", "3");
    Form_Test test(e.t.ctx, e.t.models.bench(), e.t.models.rackSession(), e.t.models.rack(),
                   e.t.models.prtCount());
    TwoSamplesInTheBath bath;
    putTwoSamplesInTheBath(e, test, bath);
    if (::testing::Test::HasFatalFailure())
        return;
    const int counted = bath.positions[0];
    e.t.models.bench().SamplesSinceCheck = 3; // no check first
    const qlonglong before = storedCounts(e, bath.labA);

    // RUN, then a removal with a reason a moment later, answered yes, sent to a stopped server.
    std::unique_ptr<StoppedServer> stopped;
    int step = 0;
    bool heldUntilTheWaitEnded = false;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* window = qobject_cast<form_Action*>(QApplication::activeModalWidget());
        if (!window || step == 2)
            return;
        if (step == 0 && window->img_RunSample->tag == "STOP" &&
            window->link.Counter_Data.contains("!REMOTE+")) {
            step = 1;
            window->img_RunSample_Click();
            QTimer::singleShot(300, window, [&, window] {
                step = 2;
                stopped = std::make_unique<StoppedServer>(e.server);
                e.t.dialogs->stopWhenOffered = true;
                e.t.dialogs->whileWaiting = [&](const WaitView&) {
                    heldUntilTheWaitEnded = window->Stray_Reports.isEmpty();
                };
                e.t.dialogs->setNextAnswer(AnswerYes);
                window->action_Click(3);
                stopped->resume();
                window->img_Close_Click();
            });
        }
    });
    driver.start();
    test.img_bath_Click(counted);
    driver.stop();
    ASSERT_EQ(step, 2);
    EXPECT_TRUE(heldUntilTheWaitEnded);
    // The removal was stopped: it says it may have run; no count was judged or saved.
    ASSERT_FALSE(e.t.dialogs->alerts.isEmpty());
    EXPECT_TRUE(e.t.dialogs->alerts.first().contains("may have run"))
        << e.t.dialogs->alerts.join("|").toStdString();
    EXPECT_EQ(storedCounts(e, bath.labA), before);
    EXPECT_TRUE(e.t.dialogs->questions.filter("rerun").isEmpty());
    test.bench.waitForLogs();
    EXPECT_EQ(e.readFile("PC_Active.csv").count("!LPR1"), 1);
}

// A counter that ignores the halt and runs a count of its own for every START: sample A is
// taken out (OUT) a second into its count, sample B is counted next. A's report comes during
// B's count, stating that it counted longer than B's had run: it is logged, not taken, and the
// technician is told; B's own report is B's count at the LIMS. B's RUN waited until the line was
// quiet after the halt.
TEST(BenchEndToEnd, ReportOfAHaltedCountNeverReachesTheNextSample) {
    const ThreeReports reports;
    BenchE2E e(
        {"--reports", reports.path(), "--count-time", "6", "--ignore-halt", "--count-per-start"});
    Form_Test test(e.t.ctx, e.t.models.bench(), e.t.models.rackSession(), e.t.models.rack(),
                   e.t.models.prtCount());
    TwoSamplesInTheBath bath;
    putTwoSamplesInTheBath(e, test, bath);
    if (::testing::Test::HasFatalFailure())
        return;
    e.t.models.bench().SamplesSinceCheck = 3; // no check first
    const QString& labA = bath.labA;
    const QString& labB = bath.labB;

    bool removed = false;
    QElapsedTimer sinceRunA;
    qint64 runBAfterA = -1;
    QPointer<form_Action> started;
    QTimer technician;
    technician.setInterval(20);
    QObject::connect(&technician, &QTimer::timeout, [&] {
        auto* window = qobject_cast<form_Action*>(QApplication::activeModalWidget());
        if (!window)
            return;
        if (window != started && window->img_RunSample->tag == "STOP" &&
            window->link.Counter_Data.contains("!REMOTE+")) {
            started = window;
            if (window->Lab_Number == labA)
                sinceRunA.start();
            else
                runBAfterA = sinceRunA.elapsed();
            window->img_RunSample_Click();
        } else if (window->Lab_Number == labA && !removed && sinceRunA.isValid() &&
                   sinceRunA.elapsed() > 1000) {
            removed = true;
            window->remove_Click();
        }
    });
    technician.start();
    e.t.dialogs->setNextAnswer(AnswerNo);

    test.img_bath_Click(bath.positions[0]); // A, taken out a second into its count
    ASSERT_TRUE(removed);
    test.img_bath_Click(bath.positions[1]); // B
    // B's RUN came once the line was quiet after the halt, not at once.
    EXPECT_GE(runBAfterA, 1000 + CounterLink::kQuietAfterHalt);
    EXPECT_EQ(e.t.dialogs->alerts,
              QStringList{QString::fromLatin1(TestBench::kCountFromBeforeMessage)});
    EXPECT_EQ(countsHeldFor(e, labA, labB).join("; ").toStdString(),
              (labB + " 20000/2000/300").toStdString());
    test.bench.waitForLogs();
    const QStringList logged = e.readFile("PC_Active.csv").split("\r\n");
    ASSERT_EQ(logged.size(), 4) << e.readFile("PC_Active.csv").toStdString();
    EXPECT_TRUE(logged[1].contains(",40000,4000,1200,")); // A's, logged and not taken
    EXPECT_TRUE(logged[2].contains(",20000,2000,300,"));  // B's own
}
