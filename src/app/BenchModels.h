#pragma once

#include "settings/BenchStation.h"

#include <memory>

class AppContext;
class Batch;
class CounterLink;
class Employee;
class LoginSession;
class PrtCount;
class Rack;
class RackSession;
class TestBench;

// Sets the context's settings and picture folders from the installation, as the test window
// does when it loads, so that the rack reads its settings from the working folder when it is
// built.
void useInstallationFolders(AppContext& ctx);

// The program's models, composed over the seams in one place: each is built on first use with
// the seams and the few models it uses, and lives as long as this. The program, the tools, the
// tests and the benchmarks all compose through it.
class BenchModels {
public:
    explicit BenchModels(AppContext& ctx);
    ~BenchModels();
    BenchModels(const BenchModels&) = delete;
    BenchModels& operator=(const BenchModels&) = delete;

    AppContext& context() { return m_ctx; }
    BenchStation& station() { return m_station; }
    Employee& employee();
    Batch& batch();
    PrtCount& prtCount();
    Rack& rack();
    // The rack being worked on as the rack window shows it; it leaves the program through the
    // login session.
    RackSession& rackSession();
    TestBench& bench();
    // The session's link to the particle counter.
    CounterLink& counterLink();
    // Another bench over the same models, as after a restart of the program.
    std::unique_ptr<TestBench> newBench();
    // Built on first use, it keeps the login state from then on.
    LoginSession& login();

private:
    AppContext& m_ctx;
    BenchStation m_station;
    // Destroyed in the reverse order: whatever uses a model goes before it.
    std::unique_ptr<Employee> m_employee;
    std::unique_ptr<Batch> m_batch;
    std::unique_ptr<PrtCount> m_prtCount;
    std::unique_ptr<Rack> m_rack;
    std::unique_ptr<CounterLink> m_counterLink;
    std::unique_ptr<TestBench> m_bench;
    std::unique_ptr<LoginSession> m_login;
    std::unique_ptr<RackSession> m_rackSession;
};
