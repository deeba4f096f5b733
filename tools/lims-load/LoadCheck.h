#pragma once

#include "db/LimsConnector.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// What the load tool's benches saw, and what the LIMS must hold afterwards. Everything here
// works on plain records, so the checks are tested without a server.
namespace limsload {

// The statements a simulated bench sends, in the order of a rack's work.
enum class Kind { RackList, Get, Load, History, Add, Save, Delete, Outstanding, Put };
constexpr int kKindCount = 9;
QString kindName(Kind kind);
// The statements that change the LIMS.
bool isWrite(Kind kind);

// How a bench reads the final answer to one statement.
enum class Verdict {
    Ok,      // done (a read with rows or none; a write the LIMS accepted)
    Refused, // the LIMS answered and said no (ERROR not 0, a save's STATUS not DONE)
    Failed,  // an error list of a statement that did not run
    Unknown, // an error list of a statement that may have run at the LIMS
};
struct Answer {
    Verdict verdict = Verdict::Ok;
    QString text; // the refusal's message or the first error, for the report
};

// An error list whose statement may have run (the connector lost its answer): either outcome
// is allowed then, and it is reported as unknown.
Answer readAnswer(Kind kind, const StatementOutcome& outcome);

// Times are nanoseconds on the run's steady clock.
struct SaveRecord {
    int bench = 0;
    int empNum = 0;
    QString labNumber;
    qlonglong labId = 0;
    int runNo = 0;
    Answer answer;
};

// Every write sent, with its text as sent (the journal check counts texts).
struct WriteRecord {
    Kind kind = Kind::Get;
    int bench = 0;
    QString statement;
    Answer answer;
};

// One acquisition of a rack by a bench, from the GET to the PUT.
struct RackHold {
    int bench = 0;
    qlonglong rackId = 0;
    qint64 getSent = 0;
    qint64 getAnswered = 0;
    Answer getAnswer;
    qint64 putSent = -1; // -1: not released during the run
    Answer putAnswer;
};

// A GET answered as done while another bench certainly held the rack: the other bench's GET had
// been answered as done before this GET was sent, and its PUT was sent only after this GET was
// answered.
struct RackOverlap {
    qlonglong rackId = 0;
    int holder = 0;
    int intruder = 0;
    qint64 at = 0; // when the intruding GET was sent
};
std::vector<RackOverlap> findRackOverlaps(const std::vector<RackHold>& holds);

// A sample's run at the LIMS, and what the LIMS holds for it after the load.
struct LabRun {
    qlonglong labId = 0;
    int runNo = 0;
    bool operator==(const LabRun& other) const {
        return labId == other.labId && runNo == other.runNo;
    }
};
inline size_t qHash(const LabRun& run, size_t seed = 0) {
    return qHashMulti(seed, run.labId, run.runNo);
}
struct StoredCount {
    QList<int> empNums;     // one per particle-count row stored during the load
    QString trackingStatus; // the run's status in the test tracking
};

struct SaveFindings {
    int answeredDone = 0;
    int storedOnce = 0; // answered done, and exactly that one row is there
    int answeredFailed = 0;
    int unknown = 0;
    int unknownStored = 0;
    QStringList lost;               // answered done, no row of that bench
    QStringList doubled;            // more than one row, or done answered twice
    QStringList storedThoughFailed; // a row of a bench whose save was answered as failed
    QStringList inconsistent;       // a row without DONE in the tracking, or DONE without a row
};
SaveFindings checkSaves(const std::vector<SaveRecord>& saves,
                        const QHash<LabRun, StoredCount>& stored);

// A write the LIMS received more often than the benches sent it: sent again by the program.
struct Resend {
    Kind kind = Kind::Get;
    QString statement;
    int sent = 0;
    int received = 0;
};
std::vector<Resend> findResends(const std::vector<WriteRecord>& writes,
                                const QHash<QString, int>& received);

// Racks still held by a load bench after every bench released its rack. Each must be
// explained by a GET or PUT of that bench on that rack whose answer was not done; a rack held
// though its GETs and PUTs were all answered as done is a write the answers did not tell.
struct HeldRack {
    qlonglong rackId = 0;
    int bench = 0;
};
std::vector<HeldRack> findUnexplainedHeldRacks(const std::vector<RackHold>& holds,
                                               const std::vector<HeldRack>& heldAtEnd);

} // namespace limsload
