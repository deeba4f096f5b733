/*
 * Builds the seams with defaults: the system clock, the disk writer, dialogs that show nothing, a
 * connector that refuses every statement and a login state that is only kept. The program replaces
 * them through the setters. The waiter and the database are created on first use. The database
 * reaches the connector, the request, alerts and the waiter through lambdas each time it needs
 * them, so a connector set after db() is still the one used.
 */
#include "seams/AppContext.h"

#include "seams/Activity.h"

#include "db/Database.h"
#include "db/FileWriter.h"
#include "seams/BenchWaiter.h"
#include "seams/Dialogs.h"
#include "seams/Messages.h"

namespace {

// Until the program installs its own, nothing is shown and every question is answered "closed".
class SilentDialogs : public Dialogs {
public:
    void alert(const QString&) override {}
    int yesNo(const QString&, int, int) override { return AnswerClosed; }
    // Remembers whether a wait box text was set, so waitBoxVisible() matches the last call.
    void setWaitBox(const QString& message) override { m_visible = !message.isEmpty(); }
    bool waitBoxVisible() const override { return m_visible; }
    KeyInputResult keyInput(const QString&, const QString&) override { return {}; }
    QString toolbox() override { return QString(); }

private:
    bool m_visible = false;
};

// Answers every statement with an error until a real connector is installed.
class NoConnector : public LimsConnector {
public:
    StatementOutcome execute(const ConnectionRequest&, const QString&) override {
        StatementOutcome outcome;
        // Every statement ends with error code -1 and this text.
        outcome.errors.append(DbError{-1, QStringLiteral("No LIMS connector is configured.")});
        return outcome;
    }
};

// The login state kept as it is set, until a login session takes it over.
class KeptActivity : public Activity {
public:
    QString state() const override { return m_state; }
    void setState(const QString& state) override { m_state = state; }
    void touch() override {}

private:
    QString m_state = QStringLiteral("IDLE");
};

} // namespace

AppContext::AppContext()
    : m_clock(std::make_shared<SystemClock>()), m_dialogs(std::make_shared<SilentDialogs>()),
      m_connector(std::make_shared<NoConnector>()), m_files(std::make_shared<DiskFileWriter>()),
      m_keptActivity(std::make_unique<KeptActivity>()) {}

AppContext::~AppContext() = default;

void AppContext::touch() {
    // Goes through activity(), so before a session installs itself the touch reaches KeptActivity,
    // which ignores it.
    activity().touch();
}

QString AppContext::fallbackConnectionString() const {
    return QString::fromLatin1(kEmbeddedLimsPrefix) + m_config.embeddedDatabase();
}

QString AppContext::limsConnection() {
    // Resolved once and cached; setConnectionString replaces the cached value, and an empty one is
    // resolved again on the next call.
    if (m_connectionString.isEmpty())
        m_connectionString = m_config.effectiveLimsConnection();
    return m_connectionString;
}

void AppContext::setStatusText(const QString& text) {
    m_statusText = text;
    // The text is stored before the listener runs, so the listener can read statusText().
    if (m_statusListener)
        m_statusListener(text);
}

ConnectionRequest AppContext::limsRequest() {
    ConnectionRequest request;
    request.connectionString = limsConnection();
    // The time-outs are read from the configuration on every request; only the connection string
    // is cached.
    request.connectionTimeoutSeconds = m_config.limsLoginTimeout();
    request.commandTimeoutSeconds = m_config.limsCommandTimeout();
    return request;
}

BenchWaiter& AppContext::waiter() {
    if (!m_waiter)
        m_waiter = std::make_unique<BenchWaiter>(*this);
    return *m_waiter;
}

Database& AppContext::db() {
    // The lambdas read m_connector and limsRequest() at each call rather than at creation, so
    // later setConnector calls take effect.
    if (!m_db)
        m_db = std::make_shared<Database>(
            Database::Seams{[this] { return m_connector; }, [this] { return limsRequest(); },
                            [this](const QString& text) { Show_Alert(*this, text); },
                            [this]() -> Waiter& {
                                return waiter();
                            }});
    return *m_db;
}
