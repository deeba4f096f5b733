#include "seams/AppContext.h"

#include "db/Database.h"
#include "db/FileWriter.h"
#include "employee/Employee.h"
#include "racks/Rack.h"
#include "racks/RackSession.h"
#include "results/Batch.h"
#include "results/PrtCount.h"
#include "seams/Dialogs.h"
#include "seams/Messages.h"

namespace {

// Until the program installs its own, nothing is shown and every question is answered "closed".
class SilentDialogs : public Dialogs {
public:
    void alert(const QString&) override {}
    int yesNo(const QString&, int, int) override { return AnswerClosed; }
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
        outcome.errors.append(DbError{-1, QStringLiteral("No LIMS connector is configured.")});
        return outcome;
    }
};

} // namespace

AppContext::AppContext()
    : m_clock(std::make_shared<SystemClock>()), m_dialogs(std::make_shared<SilentDialogs>()),
      m_connector(std::make_shared<NoConnector>()), m_files(std::make_shared<DiskFileWriter>()) {
    Last_Activity = now();
    openUrl = [](const QString&) {
    };
    endProgram = [] {
    };
}

AppContext::~AppContext() = default;

QString AppContext::fallbackConnectionString() const {
    return QString::fromLatin1(kEmbeddedLimsPrefix) + m_config.embeddedDatabase();
}

QString AppContext::limsConnection() {
    if (ConnectionString.isEmpty())
        ConnectionString = m_config.effectiveLimsConnection();
    return ConnectionString;
}

void AppContext::setStatusText(const QString& text) {
    m_statusText = text;
    if (onStatusTextChanged)
        onStatusTextChanged(text);
}

Database& AppContext::db() {
    if (!m_db)
        m_db = std::make_shared<Database>(Database::Seams{
            [this]() -> LimsConnector& { return connector(); }, [this] { return limsConnection(); },
            [this](const QString& text) {
                Show_Alert(*this, text);
            }});
    return *m_db;
}

Employee& AppContext::employee() {
    if (!m_employee)
        m_employee = std::make_shared<Employee>(*this);
    return *m_employee;
}

Batch& AppContext::batch() {
    if (!m_batch)
        m_batch = std::make_shared<Batch>(*this);
    return *m_batch;
}

PrtCount& AppContext::prtCount() {
    if (!m_prtCount)
        m_prtCount = std::make_shared<PrtCount>(*this);
    return *m_prtCount;
}

RackSession& AppContext::rackSession() {
    if (!m_rackSession)
        m_rackSession = std::make_shared<RackSession>(*this);
    return *m_rackSession;
}

Rack& AppContext::rack() {
    if (!m_rack)
        m_rack = std::make_shared<Rack>(*this);
    return *m_rack;
}
