// Shows the bench's main windows on the demo laboratory and saves a PNG of each, so that anyone
// can look at the bench without a touch screen. Usage: orvane-screenshots OUTPUT_FOLDER, run in
// a folder prepared like the demo (orvane.conf, settings.txt, pictures).

#include "app/BenchModels.h"
#include "app/ui/UiWindows.h"
#include "bath/ui/Form_Test.h"
#include "counter/CounterReport.h"
#include "counter/ReferenceReports.h"
#include "counter/ui/Form_ISOCodes.h"
#include "counter/ui/form_Action.h"
#include "lims/LimsConnectors.h"
#include "racks/RackSearch.h"
#include "racks/ui/Form_Rack.h"
#include "racks/ui/Form_Search.h"
#include "seams/AppContext.h"
#include "seams/Dialogs.h"
#include "seams/ui/Form_AlertYesNo.h"
#include "seams/ui/Form_Extras.h"
#include "seams/ui/Form_KeyInput.h"
#include "seams/ui/UiHelpers.h"
#include "session/ui/Form_Header.h"
#include "session/ui/Form_Login.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

namespace {

// Answers for the technician: the demo password, "no" to every question.
class DemoTechnician : public Dialogs {
public:
    void alert(const QString& message) override { QTextStream(stderr) << message << "\n"; }
    int yesNo(const QString&, int, int) override { return AnswerNo; }
    void setWaitBox(const QString& message) override { m_visible = !message.isEmpty(); }
    bool waitBoxVisible() const override { return m_visible; }
    KeyInputResult keyInput(const QString&, const QString&) override {
        return {true, QStringLiteral("demo1")};
    }
    QString toolbox() override { return QString(); }
    void processEvents() override { QApplication::processEvents(); }

private:
    bool m_visible = false;
};

void settle() {
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
}

bool save(QWidget* window, const QDir& out, const QString& name) {
    settle();
    const bool ok = window->grab().save(out.filePath(name));
    QTextStream(stdout) << (ok ? "wrote " : "could not write ") << out.filePath(name) << "\n";
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    installFontSubstitutes();
    if (app.arguments().size() < 2) {
        QTextStream(stderr) << "usage: orvane-screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    QDir out(app.arguments().at(1));
    out.mkpath(QStringLiteral("."));

    AppContext ctx;
    ctx.setConfig(InstallConfig::load());
    ctx.limsConnection();
    ctx.setConnector(makeLimsConnector());
    ctx.setDialogs(std::make_shared<DemoTechnician>());

    useInstallationFolders(ctx);
    BenchModels models(ctx);
    Windows windows(models);
    Form_Login& login = windows.login;
    Form_Header& header = windows.header;
    Form_Test& test = windows.test;
    Form_Rack& rack = windows.rack;
    int failures = 0;

    login.show();
    failures += !save(&login, out, QStringLiteral("login.png"));

    login.cmd_Login_Click();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    header.setGeometry(0, 0, screen.width(), header.height());
    test.move(0, header.height());
    rack.move(test.width() + 10, header.height());
    // Two samples of the rack into the bath; the first counted as a single run.
    int placed = 0;
    for (int i = 0; i < rack.tiles.size() && placed < 3; ++i) {
        if (rack.session().positions.value(i).status == QLatin1String("READY")) {
            rack.lbl_sample_Click(i);
            ++placed;
        }
    }
    test.bench.Timer1_Timer();
    test.bench.run.Current_Task = QStringLiteral("SINGLE");
    ctx.setDebugMode(true); // nothing written to logs
    // A reference report without the counter's own code field: the bench codes the counts.
    QStringList fields = Reference_Reports().at(5).split(QLatin1Char(','));
    fields[31].clear();
    test.bench.process_data(fields.join(QLatin1Char(',')));
    ctx.setDebugMode(false);
    // The first sample in the bath is being counted: its position says so.
    int counted = -1;
    for (int i = 0; i < test.bench.bath.size() && counted < 0; ++i) {
        if (!test.bench.bath.at(i).isFree())
            counted = i;
    }
    if (counted >= 0)
        test.bench.bath[counted].counting = true;
    test.refreshView();

    failures += !save(&header, out, QStringLiteral("header.png"));
    failures += !save(&test, out, QStringLiteral("test-window.png"));
    failures += !save(&rack, out, QStringLiteral("rack-window.png"));
    if (test.histogram())
        failures += !save(test.histogram(), out, QStringLiteral("histogram.png"));

    {
        // The counts' progress on a clock moved by hand; nothing is sent in debug mode.
        auto clock = std::make_shared<ManualClock>(QDateTime::currentDateTime());
        ctx.setClock(clock);
        ctx.setDebugMode(true);
        form_Action action(ctx, models.rack(), models.prtCount(), models.counterLink());
        action.Lab_Number =
            counted < 0 ? QStringLiteral("01100601") : test.bench.bath.at(counted).labNumber();
        action.load();
        action.show();
        action.img_RunSample_Click();
        clock->advance(12);
        action.refreshProgress();
        failures += !save(&action, out, QStringLiteral("counter-window-sample.png"));
        form_Action check(ctx, models.rack(), models.prtCount(), models.counterLink());
        check.Lab_Number = QStringLiteral("CHECK");
        check.load();
        check.show();
        failures += !save(&check, out, QStringLiteral("counter-window-check.png"));
        check.img_RunSample_Click();
        clock->advance(70);
        check.refreshProgress();
        failures += !save(&check, out, QStringLiteral("counter-window-no-answer.png"));
        ctx.setDebugMode(false);
        ctx.setClock(std::make_shared<SystemClock>());
    }
    if (counted >= 0)
        test.bench.bath[counted].counting = false;
    test.refreshView();
    {
        Form_KeyInput keyboard(ctx);
        keyboard.lbl_Desc->setText(QStringLiteral("Enter Password"));
        keyboard.setMaskCharacter(QStringLiteral("*"));
        keyboard.txt_Input->setText(QStringLiteral("demo"));
        keyboard.show();
        failures += !save(&keyboard, out, QStringLiteral("keyboard.png"));
    }
    {
        Form_AlertYesNo question(
            ctx, QStringLiteral("PC RACK 01\n\nCurrent count is [17/14/11], history "
                                "is [17/15/12].  Do you want to rerun the sample?"));
        question.show();
        failures += !save(&question, out, QStringLiteral("rerun-question.png"));
    }
    {
        RackSearch model(ctx, models.rack(), models.station(), rack.state);
        Form_Search search(ctx, model);
        search.load();
        search.show();
        failures += !save(&search, out, QStringLiteral("search-window.png"));
    }
    {
        Form_Extras toolbox(ctx, nullptr);
        toolbox.show();
        failures += !save(&toolbox, out, QStringLiteral("toolbox.png"));
    }
    {
        Form_ISOCodes picker;
        picker.show();
        failures += !save(&picker, out, QStringLiteral("iso-code-picker.png"));
    }
    {
        // A month of check counts, as a counter dates them, judged and logged by the bench
        // itself: two failed on one channel each, the 5 um count rising over the last six
        // checks, and the last one at the 2 um limit.
        struct DemoCheck {
            int daysAgo, code2, code5, code15;
            int perMl5 = 0; // 5 um counts per mL; 0: those the codes give
        };
        const DemoCheck checks[] = {
            {29, 16, 13, 10},    {27, 16, 12, 10},     {25, 17, 13, 10},    {23, 16, 13, 11},
            {21, 16, 12, 10},    {19, 19, 14, 11},     {18, 17, 13, 10},    {17, 16, 13, 10},
            {15, 17, 13, 11},    {13, 16, 12, 10},     {11, 17, 16, 12},    {10, 17, 13, 10},
            {8, 16, 13, 11},     {6, 17, 13, 11, 45},  {5, 17, 13, 11, 55}, {4, 17, 13, 11, 70},
            {3, 17, 14, 12, 85}, {2, 17, 14, 12, 110}, {0, 18, 14, 12, 140}};
        const QDateTime now = QDateTime::currentDateTime();
        for (const DemoCheck& check : checks) {
            CounterReportContent report;
            report.counts = *countsForCodes(check.code2, check.code5, check.code15, report.volume);
            if (check.perMl5 > 0)
                report.counts[1] = std::int64_t(check.perMl5) * report.volume;
            report.when = now.addDays(-check.daysAgo).addSecs(-2 * 3600);
            report.isoField = QStringLiteral("ISO Code: %1/%2/%3")
                                  .arg(check.code2)
                                  .arg(check.code5)
                                  .arg(check.code15);
            test.bench.run.Current_Task = QStringLiteral("CHECK");
            test.bench.LastTask = QStringLiteral("CHECK");
            test.bench.process_data(formatCounterReport(report));
        }
        test.bench.waitForLogs();
        test.bench.run.Current_Task.clear();
        test.refreshView();
        windows.showChecks();
        if (windows.checks)
            failures += !save(windows.checks, out, QStringLiteral("checks.png"));
        failures += !save(&header, out, QStringLiteral("header-check-notice.png"));
        if (windows.checks)
            windows.checks->close();
    }
    // The whole bench as the technician sees it.
    header.show();
    test.show();
    rack.show();
    if (test.histogram())
        test.histogram()->move(screen.width() - test.histogram()->width() - 20,
                               screen.height() - test.histogram()->height() - 40);
    settle();
    const bool whole =
        QGuiApplication::primaryScreen()->grabWindow(0).save(out.filePath("bench.png"));
    QTextStream(stdout) << (whole ? "wrote " : "could not write ") << out.filePath("bench.png")
                        << "\n";
    failures += !whole;
    return failures == 0 ? 0 : 1;
}
