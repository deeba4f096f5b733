#include "app/BenchModels.h"

#include "bath/TestBench.h"
#include "counter/CounterLink.h"
#include "employee/Employee.h"
#include "racks/Rack.h"
#include "racks/RackSession.h"
#include "results/Batch.h"
#include "results/PrtCount.h"
#include "seams/AppContext.h"
#include "session/LoginSession.h"

void useInstallationFolders(AppContext& ctx) {
    const InstallConfig::BenchFolders folders = ctx.config().benchFolders(ctx.debugMode());
    ctx.setSettingsFolder(folders.working.trimmed());
    ctx.setImageFolder(folders.pictures);
}

BenchModels::BenchModels(AppContext& ctx) : m_ctx(ctx) {}

BenchModels::~BenchModels() = default;

Employee& BenchModels::employee() {
    if (!m_employee)
        m_employee = std::make_unique<Employee>(m_ctx);
    return *m_employee;
}

Batch& BenchModels::batch() {
    if (!m_batch)
        m_batch = std::make_unique<Batch>(m_ctx);
    return *m_batch;
}

PrtCount& BenchModels::prtCount() {
    if (!m_prtCount)
        m_prtCount = std::make_unique<PrtCount>(m_ctx, employee());
    return *m_prtCount;
}

Rack& BenchModels::rack() {
    if (!m_rack)
        m_rack = std::make_unique<Rack>(m_ctx, employee(), m_station);
    return *m_rack;
}

RackSession& BenchModels::rackSession() {
    if (!m_rackSession) {
        m_rackSession = std::make_unique<RackSession>(m_ctx, rack(), employee(), m_station);
        m_rackSession->setLogin(&login());
    }
    return *m_rackSession;
}

TestBench& BenchModels::bench() {
    if (!m_bench)
        m_bench = newBench();
    return *m_bench;
}

CounterLink& BenchModels::counterLink() {
    if (!m_counterLink)
        m_counterLink = std::make_unique<CounterLink>(m_ctx);
    return *m_counterLink;
}

std::unique_ptr<TestBench> BenchModels::newBench() {
    return std::make_unique<TestBench>(m_ctx, rack(), employee(), prtCount(), batch(), m_station,
                                       counterLink());
}

LoginSession& BenchModels::login() {
    if (!m_login)
        m_login = std::make_unique<LoginSession>(m_ctx, employee(), rack(), batch(), m_station,
                                                 bench().run, counterLink());
    return *m_login;
}
