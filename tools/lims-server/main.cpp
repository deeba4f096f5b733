// orvane-lims-server: a training LIMS that speaks SQL Server's wire protocol (TDS 7.x) and
// answers from the embedded LIMS, so that a bench and its real SQL Server ODBC driver can be
// pointed at it.
//
// It answers from an existing embedded LIMS file and refuses to start without one: it never lays
// out or seeds a laboratory (that is "orvane-admin lims seed").
//
// The first line on standard output is "listening on ADDRESS:PORT"; the log (connections,
// logins, statements with passwords masked) goes to standard error.

#include "LimsServer.h"
#include "ServerLogin.h"
#include "seams/Clock.h"
#include "seams/ToolCommandLine.h"
#include "settings/InstallConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onStopSignal(int) {
    g_stop = 1;
}

int fail(const QString& text) {
    std::fprintf(stderr, "orvane-lims-server: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// Each connection takes a socket and the LIMS file's descriptors; the usual soft limit of 1024
// would run out before the connection cap does.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A whole number from min to max, from an option or the configuration.
bool number(const QString& text, int min, int max, int* out) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Every date of a rack list is converted to local time; one zone read, not a stat per date.
    pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-lims-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A training LIMS speaking SQL Server's wire protocol (TDS 7.x), answering "
                       "from the embedded LIMS."));
    const QCommandLineOption configOpt(
        QStringLiteral("config"),
        QStringLiteral("Configuration file of key = value lines (database, listen, port, user, "
                       "password_hash, control, login_timeout, max_connections, "
                       "max_message_bytes, and the fault keys)."),
        QStringLiteral("file"));
    const QCommandLineOption databaseOpt(
        QStringLiteral("database"),
        QStringLiteral("The embedded LIMS file. It must exist: the server never creates or seeds "
                       "one (orvane-admin lims seed does)."),
        QStringLiteral("file"));
    const QCommandLineOption listenOpt(
        QStringLiteral("listen"),
        QStringLiteral("IPv4 address to listen on (default 127.0.0.1). Any other address puts "
                       "the unencrypted protocol on the network."),
        QStringLiteral("address"));
    const QCommandLineOption portOpt(QStringLiteral("port"),
                                     QStringLiteral("TCP port (default 1433; 0: a free one)."),
                                     QStringLiteral("port"));
    const QCommandLineOption userOpt(QStringLiteral("user"),
                                     QStringLiteral("The login name the server accepts."),
                                     QStringLiteral("name"));
    const QCommandLineOption controlOpt(
        QStringLiteral("control"),
        QStringLiteral("Fault control file, read again whenever it changes."),
        QStringLiteral("file"));
    const QCommandLineOption loginTimeoutOpt(
        QStringLiteral("login-timeout"),
        QStringLiteral("Close a connection that has not logged in after this many seconds "
                       "(default 30)."),
        QStringLiteral("seconds"));
    const QCommandLineOption maxConnectionsOpt(
        QStringLiteral("max-connections"),
        QStringLiteral("Connections served at once (default 200); more are refused."),
        QStringLiteral("count"));
    const QCommandLineOption maxMessageOpt(
        QStringLiteral("max-message-bytes"),
        QStringLiteral("The longest statement message taken after login (default 1048576)."),
        QStringLiteral("bytes"));
    const QCommandLineOption delayOpt(QStringLiteral("delay-ms"),
                                      QStringLiteral("Wait before every statement."),
                                      QStringLiteral("ms"));
    const QCommandLineOption dropOpt(
        QStringLiteral("drop-after-rows"),
        QStringLiteral("Close the connection after this many rows of an answer."),
        QStringLiteral("rows"));
    const QCommandLineOption refuseOpt(QStringLiteral("refuse-logins"),
                                       QStringLiteral("Refuse every new login."));
    const QCommandLineOption hashOpt(
        QStringLiteral("hash-password"),
        QStringLiteral("Read a password from standard input and print the password_hash line "
                       "for the configuration."));
    parser.addOptions({configOpt, databaseOpt, listenOpt, portOpt, userOpt, controlOpt,
                       loginTimeoutOpt, maxConnectionsOpt, maxMessageOpt, delayOpt, dropOpt,
                       refuseOpt, hashOpt});
    if (const int status = parseToolCommandLine(parser, QStringLiteral("orvane-lims-server"));
        status >= 0)
        return status;

    if (parser.isSet(hashOpt)) {
        const QString password = serverlogin::readPasswordLine();
        if (password.isEmpty())
            return fail(QStringLiteral("an empty password is not accepted"));
        std::printf("password_hash = %s\n",
                    serverlogin::hashPassword(password).toLatin1().constData());
        return 0;
    }

    InstallConfig config;
    if (parser.isSet(configOpt)) {
        config = InstallConfig::fromFile(parser.value(configOpt));
        if (!QFileInfo::exists(parser.value(configOpt)))
            return fail(QStringLiteral("no configuration file %1").arg(parser.value(configOpt)));
    }
    auto setting = [&](const QCommandLineOption& option, const QString& key,
                       const QString& fallback = QString()) {
        return parser.isSet(option) ? parser.value(option) : config.value(key, fallback);
    };

    ServerOptions options;
    options.database = setting(databaseOpt, QStringLiteral("database"),
                               QStringLiteral("orvane-training-lims.sqlite"));
    options.listenAddress = setting(listenOpt, QStringLiteral("listen"), options.listenAddress);
    bool ok = false;
    const int port = setting(portOpt, QStringLiteral("port"), QStringLiteral("1433")).toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        return fail(QStringLiteral("the port must be a number from 0 to 65535"));
    options.port = quint16(port);
    options.user = setting(userOpt, QStringLiteral("user"));
    options.passwordHash = config.value(QStringLiteral("password_hash"));
    options.controlFile = setting(controlOpt, QStringLiteral("control"));
    int loginTimeout = 30;
    if (!number(setting(loginTimeoutOpt, QStringLiteral("login_timeout"), QStringLiteral("30")), 1,
                3600, &loginTimeout))
        return fail(QStringLiteral("the login time-out must be 1 to 3600 seconds"));
    options.loginTimeoutMs = loginTimeout * 1000;
    if (!number(setting(maxConnectionsOpt, QStringLiteral("max_connections"),
                        QString::number(options.maxConnections)),
                1, 10000, &options.maxConnections))
        return fail(QStringLiteral("max_connections must be 1 to 10000"));
    int maxMessage = 0;
    if (!number(setting(maxMessageOpt, QStringLiteral("max_message_bytes"),
                        QString::number(options.maxMessageBytes)),
                4096, 64 * 1024 * 1024, &maxMessage))
        return fail(QStringLiteral("max_message_bytes must be 4096 to 67108864"));
    options.maxMessageBytes = maxMessage;
    if (options.user.isEmpty() || !serverlogin::isWellFormed(options.passwordHash))
        return fail(QStringLiteral("no login configured: put user = NAME and the password_hash "
                                   "line of --hash-password into the --config file"));

    // Faults: the configuration's keys, then the options.
    QString faultText;
    for (const char* key : {"delay_ms", "drop_after_rows", "refuse_logins", "errors"}) {
        const QString k = QString::fromLatin1(key);
        if (config.contains(k))
            faultText += k + QStringLiteral(" = ") + config.value(k) + QLatin1Char('\n');
    }
    if (parser.isSet(delayOpt))
        faultText += QStringLiteral("delay_ms = ") + parser.value(delayOpt) + QLatin1Char('\n');
    if (parser.isSet(dropOpt))
        faultText +=
            QStringLiteral("drop_after_rows = ") + parser.value(dropOpt) + QLatin1Char('\n');
    if (parser.isSet(refuseOpt))
        faultText += QStringLiteral("refuse_logins = 1\n");
    options.faults = ServerFaults::fromText(faultText, ServerFaults());

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();

    LimsServer server(options);
    QString error;
    if (!server.start(&error))
        return fail(error);
    std::printf("listening on %s:%u\n", options.listenAddress.toLatin1().constData(),
                unsigned(server.port()));
    std::fflush(stdout);
    if (options.listenAddress != QLatin1String("127.0.0.1"))
        server.log(0, QStringLiteral("listening on %1: the protocol travels unencrypted, for a "
                                     "training network only")
                          .arg(options.listenAddress));
    server.log(0, QStringLiteral("serving %1 for user '%2'").arg(options.database, options.user));
    server.run(g_stop);
    server.log(0, QStringLiteral("stopped"));
    return 0;
}
