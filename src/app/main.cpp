#include "app/BenchModels.h"
#include "app/ui/UiWindows.h"
#include "db/DebugLog.h"
#include "db/StatementLog.h"
#include "lims/LimsConnectors.h"
#include "lims/LimsProcedures.h"
#include "lims/TsqlParser.h"
#include "seams/AppContext.h"
#include "seams/Clock.h"
#include "seams/LoopProbe.h"
#include "seams/ui/UiDialogs.h"
#include "seams/ui/UiHelpers.h"
#include "settings/InstallConfig.h"

#include "BuildInfo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <optional>

namespace {

// Exit statuses besides 0 (a clean end).
constexpr int kUsageError = 2;
constexpr int kConfigurationError = 3;

// What the command line asks for. Parsed before the window system is touched, so --help,
// --version and a configuration fault need no display.
struct StartOptions {
    QString configPath;
    int exitCode = -1; // >= 0: end at once with this status
};

StartOptions parseCommandLine(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Orvane, the particle-count bench. Reads its installation file and "
                       "settings.txt and opens the login window."));
    const QCommandLineOption helpOpt({QStringLiteral("h"), QStringLiteral("help")},
                                     QStringLiteral("Show this help and end."));
    const QCommandLineOption versionOpt({QStringLiteral("v"), QStringLiteral("version")},
                                        QStringLiteral("Show the version and end."));
    const QCommandLineOption configOpt(
        {QStringLiteral("c"), QStringLiteral("config")},
        QStringLiteral("The installation file (default: $ORVANE_CONFIG, ./orvane.conf, "
                       "then " ORVANE_SYSTEM_CONFIG ")."),
        QStringLiteral("file"));
    parser.addOptions({helpOpt, versionOpt, configOpt});
    // Qt's own options (-platform eglfs, -style, ...) are left to QApplication.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display",
                             "geometry", "style", "stylesheet", "qwindowgeometry", "qwindowtitle",
                             "qwindowicon", "session", "screen"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    for (const char* name : {"reverse", "nograb", "dograb", "sync"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    StartOptions options;
    if (!parser.parse(arguments)) {
        err << "orvane: " << parser.errorText() << "\n"
            << "Try 'orvane --help'.\n";
        options.exitCode = kUsageError;
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << "orvane: unexpected argument '" << parser.positionalArguments().first()
            << "'\nTry 'orvane --help'.\n";
        options.exitCode = kUsageError;
        return options;
    }
    if (parser.isSet(helpOpt)) {
        out << "Usage: orvane [options]\n"
            << parser.applicationDescription() << "\n\n"
            << "Options:\n";
        for (const QCommandLineOption& option : {helpOpt, versionOpt, configOpt}) {
            QString names = QStringLiteral("-") + option.names().first() + QStringLiteral(", --") +
                            option.names().last();
            if (!option.valueName().isEmpty())
                names += QStringLiteral(" <") + option.valueName() + QLatin1Char('>');
            out << "  " << names.leftJustified(24) << option.description() << "\n";
        }
        out << "\nExit status: 0 after the bench's Exit, " << kUsageError
            << " for a command-line error, " << kConfigurationError
            << " when the installation file cannot be read.\n";
        options.exitCode = 0;
        return options;
    }
    if (parser.isSet(versionOpt)) {
        out << "orvane " ORVANE_VERSION "\n";
        options.exitCode = 0;
        return options;
    }
    options.configPath = parser.value(configOpt);
    return options;
}

// For the start-up benchmark (ORVANE_STARTUP_PROBE=login or all): once the login window, or
// every working window as well, has been painted, prints "ready" and the resident memory in KiB,
// and ends. The benchmark times the process from its start to that line.
class StartUpProbe : public QObject {
public:
    explicit StartUpProbe(const QList<QWidget*>& windows) {
        for (QWidget* window : windows) {
            m_waiting.append(window);
            window->installEventFilter(this);
            window->show();
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_waiting.removeAll(watched) > 0 &&
            m_waiting.isEmpty())
            QTimer::singleShot(0, this, &StartUpProbe::report);
        return false;
    }

private:
    void report() {
        qint64 residentKib = -1;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    residentKib = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        QTextStream(stdout) << "ready " << residentKib << "\n";
        QCoreApplication::exit(0);
    }
    QList<QObject*> m_waiting;
};

} // namespace

int main(int argc, char** argv) {
    pinLocalTimeZone();
    const StartOptions options = parseCommandLine(argc, argv);
    if (options.exitCode >= 0)
        return options.exitCode;
    QString configError;
    InstallConfig config = InstallConfig::load(options.configPath, &configError);
    if (!configError.isEmpty()) {
        QTextStream(stderr) << "orvane: cannot read the installation file " << configError
                            << "\nThe bench was not started; 'orvane-admin check' tells what "
                               "else is wrong.\n";
        return kConfigurationError;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    installFontSubstitutes();

    AppContext ctx;
    ctx.setConfig(std::move(config));
    ctx.limsConnection();
    ctx.setConnector(withStatementLog(makeLimsConnector(),
                                      ctx.config().value(QStringLiteral("lims.statement_log")),
                                      limsprocs::maskSecrets));
    auto dialogs = std::make_shared<UiDialogs>(ctx);
    ctx.setDialogs(dialogs);
    ctx.setProgramEnd([] { QCoreApplication::quit(); });
    ctx.setUrlOpener([&ctx](const QString& address) {
        // A configured browser is started directly with the address as its one argument; no
        // shell ever sees the address.
        const QString browser = ctx.config().value(QStringLiteral("documents.browser"));
        if (!browser.isEmpty())
            QProcess::startDetached(browser, {address});
        else
            QDesktopServices::openUrl(QUrl(address));
    });

    // The composition root: the models over the seams, the windows over the models.
    useInstallationFolders(ctx);
    BenchModels models(ctx);
    Windows windows(models);
    Form_Login& login = windows.login;
    Form_Header& header = windows.header;
    dialogs->setIdleTimer = [&login](bool on) {
        if (on)
            login.Timer1.start();
        else
            login.Timer1.stop();
    };

    // The working windows share the screen: the header across the top, the bath on the left,
    // the rack on the right. Hibernation keeps whatever places the technician gives them.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        header.setGeometry(area.x(), area.y(), area.width(), header.height());
        const int top = area.y() + header.height();
        const int height = area.height() - header.height();
        const int half = area.width() / 2;
        windows.test.setGeometry(area.x(), top, half, height);
        windows.rack.setGeometry(area.x() + half, top, area.width() - half, height);
    }

    // ORVANE_LOOP_PROBE=N: each time the interface stood still for more than N ms (50 when N is
    // not a number) goes to the debug log.
    std::optional<LoopProbe> loopProbe;
    if (qEnvironmentVariableIsSet("ORVANE_LOOP_PROBE")) {
        bool ok = false;
        const int threshold = qEnvironmentVariableIntValue("ORVANE_LOOP_PROBE", &ok);
        loopProbe.emplace();
        loopProbe->onLongGap(std::chrono::milliseconds(ok && threshold > 0 ? threshold : 50),
                             [](std::chrono::milliseconds gap) {
                                 qCWarning(lcLoop).noquote()
                                     << "The interface stood still for" << gap.count() << "ms.";
                             });
        loopProbe->start();
    }

    const QString probe = qEnvironmentVariable("ORVANE_STARTUP_PROBE");
    std::optional<StartUpProbe> startUpProbe;
    if (probe == QLatin1String("all"))
        startUpProbe.emplace(QList<QWidget*>{&login, &header, &windows.test, &windows.rack});
    else if (probe == QLatin1String("login"))
        startUpProbe.emplace(QList<QWidget*>{&login});
    login.show();
    // The first count after start-up should take no longer than any other: prepared once the
    // working windows are up, long before a sample has had its bath time.
    QObject::connect(&login, &Form_Login::workingWindowsShown, &windows.test,
                     [&windows] { windows.test.bench.prepareCounts(); });
    return QApplication::exec();
}
