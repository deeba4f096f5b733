#include "LoadCheck.h"

#include "db/LimsAnswer.h"

#include <QMap>
#include <QSet>
#include <limits>

namespace limsload {

QString kindName(Kind kind) {
    switch (kind) {
    case Kind::RackList:
        return QStringLiteral("rack list");
    case Kind::Get:
        return QStringLiteral("rack GET");
    case Kind::Load:
        return QStringLiteral("rack load");
    case Kind::History:
        return QStringLiteral("history");
    case Kind::Add:
        return QStringLiteral("bath ADD");
    case Kind::Save:
        return QStringLiteral("count save");
    case Kind::Delete:
        return QStringLiteral("bath DELETE");
    case Kind::Outstanding:
        return QStringLiteral("outstanding");
    case Kind::Put:
        return QStringLiteral("rack PUT");
    }
    return QString();
}

bool isWrite(Kind kind) {
    return kind == Kind::Get || kind == Kind::Add || kind == Kind::Save || kind == Kind::Delete ||
           kind == Kind::Put;
}

Answer readAnswer(Kind kind, const StatementOutcome& outcome) {
    QString first;
    for (const DbError& e : outcome.errors) {
        if (e.number != 0) {
            first = QStringLiteral("Error[%1] %2").arg(e.number).arg(e.description.simplified());
            break;
        }
    }
    // The connector says when a statement left the bench and its answer was lost.
    if (!first.isEmpty())
        return Answer{outcome.outcomeUnknown() ? Verdict::Unknown : Verdict::Failed, first};
    if (!isWrite(kind))
        return Answer{};
    const ResultSet& rs = outcome.rows;
    // The bench takes an answer without a row as not done.
    if (rs.atEnd())
        return Answer{Verdict::Failed, QStringLiteral("the LIMS answered without a row")};
    if (kind == Kind::Save) {
        const QString status = rs.text(QStringLiteral("STATUS")).trimmed();
        if (status == QLatin1String("DONE") || status == QLatin1String("PENDING"))
            return Answer{};
        return Answer{Verdict::Refused,
                      status + QStringLiteral(": ") + rs.text(QStringLiteral("MESSAGE")).trimmed()};
    }
    const LimsAnswer answer = readLimsAnswer(rs);
    if (answer.accepted())
        return Answer{};
    const QString message = answer.message.trimmed();
    return Answer{Verdict::Refused,
                  message.isEmpty() ? QStringLiteral("ERROR ") + rs.text(QStringLiteral("ERROR"))
                                    : message};
}

std::vector<RackOverlap> findRackOverlaps(const std::vector<RackHold>& holds) {
    QMap<qlonglong, QList<const RackHold*>> byRack;
    for (const RackHold& hold : holds) {
        if (hold.getAnswer.verdict == Verdict::Ok)
            byRack[hold.rackId].append(&hold);
    }
    std::vector<RackOverlap> overlaps;
    for (const QList<const RackHold*>& racks : std::as_const(byRack)) {
        for (const RackHold* holder : racks) {
            // Held for certain from its GET's answer until its PUT left the bench.
            const qint64 from = holder->getAnswered;
            const qint64 until =
                holder->putSent < 0 ? std::numeric_limits<qint64>::max() : holder->putSent;
            for (const RackHold* other : racks) {
                if (other->bench == holder->bench)
                    continue;
                // The LIMS ran the other GET between its sending and its answer.
                if (other->getSent >= from && other->getAnswered <= until)
                    overlaps.push_back(
                        RackOverlap{holder->rackId, holder->bench, other->bench, other->getSent});
            }
        }
    }
    return overlaps;
}

namespace {

QString verdictWord(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok:
        return QStringLiteral("done");
    case Verdict::Refused:
        return QStringLiteral("refused");
    case Verdict::Failed:
        return QStringLiteral("failed");
    case Verdict::Unknown:
        return QStringLiteral("unknown");
    }
    return QString();
}

QString answersOf(const QList<const SaveRecord*>& saves) {
    QStringList parts;
    for (const SaveRecord* save : saves) {
        QString part = QStringLiteral("bench %1 %2")
                           .arg(save->bench + 1)
                           .arg(verdictWord(save->answer.verdict));
        if (!save->answer.text.isEmpty())
            part += QStringLiteral(" (") + save->answer.text + QLatin1Char(')');
        parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

SaveFindings checkSaves(const std::vector<SaveRecord>& saves,
                        const QHash<LabRun, StoredCount>& stored) {
    SaveFindings findings;
    QHash<LabRun, QList<const SaveRecord*>> byRun;
    QList<LabRun> order;
    for (const SaveRecord& save : saves) {
        const LabRun run{save.labId, save.runNo};
        if (!byRun.contains(run))
            order.append(run);
        byRun[run].append(&save);
    }
    for (const LabRun& run : std::as_const(order)) {
        const QList<const SaveRecord*>& answers = byRun.value(run);
        const StoredCount held = stored.value(run);
        const QString sample = QStringLiteral("sample %1 (lab id %2, run %3)")
                                   .arg(answers.first()->labNumber)
                                   .arg(run.labId)
                                   .arg(run.runNo);
        const QString detail = QStringLiteral("%1: %2 row(s) stored, answers: %3")
                                   .arg(sample)
                                   .arg(held.empNums.size())
                                   .arg(answersOf(answers));
        int done = 0;
        for (const SaveRecord* save : answers) {
            switch (save->answer.verdict) {
            case Verdict::Ok:
                ++done;
                ++findings.answeredDone;
                if (held.empNums.count(save->empNum) == 0)
                    findings.lost.append(detail);
                else if (held.empNums.size() == 1)
                    ++findings.storedOnce;
                break;
            case Verdict::Unknown:
                ++findings.unknown;
                if (held.empNums.contains(save->empNum))
                    ++findings.unknownStored;
                break;
            case Verdict::Refused:
            case Verdict::Failed:
                ++findings.answeredFailed;
                break;
            }
        }
        if (held.empNums.size() > 1 || done > 1)
            findings.doubled.append(detail);
        // Each row must belong to a bench whose save was answered as done or as unknown.
        QSet<int> owned;
        for (const SaveRecord* save : answers) {
            if (save->answer.verdict == Verdict::Ok || save->answer.verdict == Verdict::Unknown)
                owned.insert(save->empNum);
        }
        for (int emp : held.empNums) {
            if (!owned.contains(emp)) {
                findings.storedThoughFailed.append(detail);
                break;
            }
        }
        const bool trackedDone =
            held.trackingStatus.compare(QLatin1String("DONE"), Qt::CaseInsensitive) == 0;
        if (held.empNums.isEmpty() == trackedDone)
            findings.inconsistent.append(detail + QStringLiteral(", tracking status %1")
                                                      .arg(held.trackingStatus.isEmpty()
                                                               ? QStringLiteral("(none)")
                                                               : held.trackingStatus));
    }
    return findings;
}

std::vector<Resend> findResends(const std::vector<WriteRecord>& writes,
                                const QHash<QString, int>& received) {
    QHash<QString, int> sent;
    QHash<QString, Kind> kinds;
    QStringList order;
    for (const WriteRecord& write : writes) {
        if (!sent.contains(write.statement))
            order.append(write.statement);
        ++sent[write.statement];
        kinds.insert(write.statement, write.kind);
    }
    std::vector<Resend> resends;
    for (const QString& statement : std::as_const(order)) {
        const int got = received.value(statement);
        if (got > sent.value(statement))
            resends.push_back(
                Resend{kinds.value(statement), statement, sent.value(statement), got});
    }
    return resends;
}

std::vector<HeldRack> findUnexplainedHeldRacks(const std::vector<RackHold>& holds,
                                               const std::vector<HeldRack>& heldAtEnd) {
    std::vector<HeldRack> unexplained;
    for (const HeldRack& held : heldAtEnd) {
        bool explained = false;
        for (const RackHold& hold : holds) {
            if (hold.bench != held.bench || hold.rackId != held.rackId)
                continue;
            // A GET whose outcome is unknown may have taken it; a rack taken and never released
            // for certain is still held.
            if (hold.getAnswer.verdict == Verdict::Unknown ||
                (hold.getAnswer.verdict == Verdict::Ok &&
                 (hold.putSent < 0 || hold.putAnswer.verdict != Verdict::Ok)))
                explained = true;
        }
        if (!explained)
            unexplained.push_back(held);
    }
    return unexplained;
}

} // namespace limsload
