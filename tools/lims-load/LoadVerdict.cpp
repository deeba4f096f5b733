// What a load run found: the benches' records put together, the checks of the LIMS file
// afterwards, the verdict, and the Markdown report of figures and checks.
#include "LoadVerdict.h"

#include "LoadReport.h"

#include <QMap>
#include <QSet>
#include <algorithm>
#include <optional>
#include <utility>

namespace limsload {

namespace {

constexpr int kListedFaults = 10;

QString ms(double value) {
    return value >= 100 ? QString::number(value, 'f', 0) : QString::number(value, 'f', 1);
}

QString figuresRow(const QString& name, const LatencySummary& s, const std::array<int, 4>& v) {
    return QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 |\n")
        .arg(name)
        .arg(s.count)
        .arg(ms(s.p50Ms), ms(s.p95Ms), ms(s.p99Ms), ms(s.maxMs))
        .arg(v[int(Verdict::Refused)])
        .arg(v[int(Verdict::Failed)])
        .arg(v[int(Verdict::Unknown)]);
}

QString cutName(LinkCutProxy::Cut cut) {
    switch (cut) {
    case LinkCutProxy::Cut::BeforeRequest:
        return QStringLiteral("before-request");
    case LinkCutProxy::Cut::BeforeAnswer:
        return QStringLiteral("before-answer");
    case LinkCutProxy::Cut::DuringAnswer:
        return QStringLiteral("during-answer");
    }
    return QString();
}

} // namespace

RunTally tallyBenches(const std::vector<std::unique_ptr<Bench>>& benches) {
    RunTally tally;
    for (const auto& bench : benches) {
        if (!bench->finished)
            continue;
        const BenchResult& r = bench->result;
        for (int k = 0; k < kKindCount; ++k) {
            tally.micros[k].insert(tally.micros[k].end(), r.micros[k].begin(), r.micros[k].end());
            tally.allMicros.insert(tally.allMicros.end(), r.micros[k].begin(), r.micros[k].end());
            for (int v = 0; v < 4; ++v) {
                tally.verdicts[k][v] += r.verdicts[k][v];
                tally.allVerdicts[v] += r.verdicts[k][v];
            }
        }
        for (auto it = r.errors.constBegin(); it != r.errors.constEnd(); ++it)
            tally.errors[it.key()] += it.value();
        tally.saves.insert(tally.saves.end(), r.saves.begin(), r.saves.end());
        tally.writes.insert(tally.writes.end(), r.writes.begin(), r.writes.end());
        tally.holds.insert(tally.holds.end(), r.holds.begin(), r.holds.end());
        tally.samples += r.samples;
        tally.retried += r.retried;
        tally.noFreeRack += r.noFreeRack;
        tally.logins += r.logins;
        if (r.loginMicros >= 0)
            tally.loginMicros.push_back(r.loginMicros);
        else
            ++tally.loginFailed;
        tally.outOfWork += r.outOfWork ? 1 : 0;
        if (tally.setupError.isEmpty())
            tally.setupError = r.setupError;
    }
    return tally;
}

RunReport reportRun(const LoadConfig& config, const RunTally& tally, const RunFacts& run,
                    const ServerProcess& server) {
    QString report;
    const QString title =
        config.label.isEmpty() ? QStringLiteral("%1 benches").arg(config.benches) : config.label;
    report += QStringLiteral("\n#### Load run: %1\n\n").arg(title);
    report += QStringLiteral("%1 benches, pace %2, %3 s, at most %4 samples a rack, seed %5%6.  \n")
                  .arg(config.benches)
                  .arg(config.pace > 0 ? QString::number(config.pace) : QStringLiteral("max"))
                  .arg(QString::number(run.ranFor / 1e9, 'f', 1))
                  .arg(config.samplesPerRack)
                  .arg(config.seed)
                  .arg(run.labText);
    QString cutText = QStringLiteral("none");
    if (!config.cutKinds.empty()) {
        QMap<QString, int> made;
        for (const LinkCutProxy::CutRecord& cut : run.cuts)
            ++made[cutName(cut.cut)];
        QStringList madeText;
        for (auto it = made.constBegin(); it != made.constEnd(); ++it)
            madeText.append(QStringLiteral("%1 %2").arg(it.value()).arg(it.key()));
        cutText =
            QStringLiteral("%1 on %2, probability %3%4; cut: %5")
                .arg(config.cutText, config.cutTargetText)
                .arg(config.cutProbability)
                .arg(
                    config.cutTimes >= 0
                        ? QStringLiteral(", at most %1 per kind and statement").arg(config.cutTimes)
                        : QString())
                .arg(madeText.isEmpty() ? QStringLiteral("none")
                                        : madeText.join(QStringLiteral(", ")));
    }
    report += QStringLiteral("Link cuts: %1.  \nServer faults: %2.\n\n")
                  .arg(cutText, config.faultText.isEmpty()
                                    ? QStringLiteral("none")
                                    : QStringLiteral("`%1`").arg(config.faultText));
    report += QStringLiteral("| Statement | Sent | p50 ms | p95 ms | p99 ms | max ms | Refused | "
                             "Failed | Unknown |\n|---|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    for (int k = 0; k < kKindCount; ++k)
        report += figuresRow(kindName(Kind(k)), summarize(tally.micros[k]), tally.verdicts[k]);
    report += figuresRow(QStringLiteral("**all**"), summarize(tally.allMicros), tally.allVerdicts);
    const LatencySummary login = summarize(tally.loginMicros);
    report +=
        QStringLiteral("\nSamples: %1 (%2 a second). Logins: %3 (first logins before the "
                       "start: p50 %4 ms, max %5 ms%6). Time-out retries: %7. No free "
                       "rack: %8 times. Benches out of samples: %9.\n")
            .arg(tally.samples)
            .arg(QString::number(run.ranFor > 0 ? tally.samples / (run.ranFor / 1e9) : 0, 'f', 1))
            .arg(tally.logins)
            .arg(ms(login.p50Ms), ms(login.maxMs))
            .arg(tally.loginFailed > 0 ? QStringLiteral(", %1 failed").arg(tally.loginFailed)
                                       : QString())
            .arg(tally.retried)
            .arg(tally.noFreeRack)
            .arg(tally.outOfWork);

    // The checks.
    QStringList faults;
    QStringList details;
    const auto listed = [&](const QString& what, const QStringList& items) {
        for (int i = 0; i < items.size() && i < kListedFaults; ++i)
            details.append(QStringLiteral("- %1: %2").arg(what, items.at(i)));
        if (items.size() > kListedFaults)
            details.append(
                QStringLiteral("- %1: %2 more").arg(what).arg(items.size() - kListedFaults));
    };
    // What the proxy did to a statement, for the details.
    const auto cutOf = [&](const QString& piece, const QString& statementPiece) {
        for (const LinkCutProxy::CutRecord& cut : run.cuts) {
            if (cut.statement.contains(piece) && cut.statement.contains(statementPiece))
                return QStringLiteral(" [link cut %1]").arg(LinkCutProxy::cutName(cut.cut));
        }
        return QString();
    };
    QList<std::pair<QString, QString>> checks;
    const auto check = [&](const QString& name, int count, const QString& detail = QString()) {
        checks.append({name, detail.isEmpty() ? QString::number(count) : detail});
        if (count > 0)
            faults.append(QStringLiteral("%1 %2").arg(count).arg(name.toLower()));
    };

    if (!tally.setupError.isEmpty())
        faults.append(QStringLiteral("setup: ") + tally.setupError);
    // For the one-line summary: "-" where the LIMS was not checked.
    QString lostCount = QStringLiteral("-"), doubledCount = lostCount, unackCount = lostCount,
            resentCount = lostCount;
    std::optional<LimsState> lims;
    if (run.checkLims && run.stuck == 0) {
        QList<LabRun> runs;
        QSet<LabRun> seen;
        for (const SaveRecord& save : tally.saves) {
            const LabRun run{save.labId, save.runNo};
            if (!seen.contains(run)) {
                seen.insert(run);
                runs.append(run);
            }
        }
        QStringList instruments;
        for (int i = 0; i < config.benches; ++i)
            instruments.append(benchInstrument(i));
        QString error;
        lims =
            readLimsState(config.database, runs, instruments, config.benches, run.baseline, &error);
        if (!lims)
            faults.append(QStringLiteral("the LIMS file could not be read after the run: ") +
                          error);
    }
    if (lims) {
        SaveFindings found = checkSaves(tally.saves, lims->saves);
        lostCount = QString::number(found.lost.size());
        doubledCount = QString::number(found.doubled.size());
        unackCount = QString::number(found.storedThoughFailed.size());
        const auto annotate = [&](QStringList items) {
            for (QString& item : items)
                item += cutOf(item.section(QLatin1Char(' '), 1, 1), QStringLiteral("import_PC002"));
            return items;
        };
        checks.append({QStringLiteral("Saves answered DONE, each stored exactly once"),
                       QStringLiteral("%1 of %2").arg(found.storedOnce).arg(found.answeredDone)});
        check(QStringLiteral("Lost (answered DONE, not stored)"), int(found.lost.size()));
        listed(QStringLiteral("lost"), annotate(found.lost));
        check(QStringLiteral("Doubled (stored twice, or DONE twice)"), int(found.doubled.size()));
        listed(QStringLiteral("doubled"), annotate(found.doubled));
        check(QStringLiteral("Stored though answered as failed"),
              int(found.storedThoughFailed.size()));
        listed(QStringLiteral("stored though answered as failed"),
               annotate(found.storedThoughFailed));
        check(QStringLiteral("Stored count and test status disagree"),
              int(found.inconsistent.size()));
        listed(QStringLiteral("count and status disagree"), annotate(found.inconsistent));
        checks.append({QStringLiteral("Unknown outcome (allowed, either way)"),
                       QStringLiteral("%1: %2 stored, %3 not")
                           .arg(found.unknown)
                           .arg(found.unknownStored)
                           .arg(found.unknown - found.unknownStored)});
        checks.append({QStringLiteral("Saves answered as failed or refused"),
                       QString::number(found.answeredFailed)});

        if (lims->journalComplete) {
            const std::vector<Resend> resends = findResends(tally.writes, lims->received);
            QStringList items;
            for (const Resend& r : resends)
                items.append(QStringLiteral("%1 sent %2, received %3: %4%5")
                                 .arg(kindName(r.kind))
                                 .arg(r.sent)
                                 .arg(r.received)
                                 .arg(r.statement.simplified(), cutOf(r.statement, r.statement)));
            check(QStringLiteral("Writes the LIMS received more often than sent"),
                  int(resends.size()));
            resentCount = QString::number(resends.size());
            listed(QStringLiteral("received more often than sent"), items);
        } else {
            checks.append({QStringLiteral("Writes the LIMS received more often than sent"),
                           QStringLiteral("not checked: the journal was trimmed")});
        }

        QStringList doubledRows, doubledBatches;
        for (auto it = lims->bathRows.constBegin(); it != lims->bathRows.constEnd(); ++it) {
            if (it.value() > 1)
                doubledRows.append(
                    QStringLiteral("sample %1 in the bath %2 times").arg(it.key()).arg(it.value()));
        }
        for (auto it = lims->openBathBatches.constBegin(); it != lims->openBathBatches.constEnd();
             ++it) {
            if (it.value() > 1)
                doubledBatches.append(QStringLiteral("instrument %1 has %2 open bath batches")
                                          .arg(it.key())
                                          .arg(it.value()));
        }
        check(QStringLiteral("Doubled bath rows"), int(doubledRows.size()));
        listed(QStringLiteral("doubled bath row"), doubledRows);
        check(QStringLiteral("Doubled bath batches"), int(doubledBatches.size()));
        listed(QStringLiteral("doubled bath batch"), doubledBatches);
        int leftInBath = 0;
        for (int rows : std::as_const(lims->bathRows))
            leftInBath += rows;
        checks.append({QStringLiteral("Samples left in a bath (after a failed or unknown answer)"),
                       QString::number(leftInBath)});

        const std::vector<HeldRack> unexplained =
            findUnexplainedHeldRacks(tally.holds, lims->heldRacks);
        QStringList heldItems;
        for (const HeldRack& held : unexplained)
            heldItems.append(QStringLiteral("rack %1 held by bench %2 though its GET and PUT "
                                            "answers said otherwise")
                                 .arg(held.rackId)
                                 .arg(held.bench + 1));
        check(QStringLiteral("Racks left held against the answers"), int(unexplained.size()));
        listed(QStringLiteral("rack left held"), heldItems);
    } else if (!run.checkLims) {
        checks.append(
            {QStringLiteral("LIMS checks"), QStringLiteral("left out: no --database to read")});
    }

    const std::vector<RackOverlap> overlaps = findRackOverlaps(tally.holds);
    QStringList overlapItems;
    for (const RackOverlap& o : overlaps)
        overlapItems.append(QStringLiteral("rack %1: bench %2's GET at %3 s answered done while "
                                           "bench %4 held it")
                                .arg(o.rackId)
                                .arg(o.intruder + 1)
                                .arg(QString::number(o.at / 1e9, 'f', 3))
                                .arg(o.holder + 1));
    check(QStringLiteral("Rack GET done while another bench held the rack"), int(overlaps.size()));
    listed(QStringLiteral("rack held twice"), overlapItems);

    QString serverText;
    int serverFault = 0;
    if (run.stuck > 0) {
        serverFault = 1;
        serverText = QStringLiteral("%1 benches still waiting for an answer %2 s after the end")
                         .arg(run.stuck)
                         .arg(config.graceMs / 1000);
    } else if (run.serverDiedAt >= 0) {
        serverFault = 1;
        serverText = QStringLiteral("died at %1 s: %2")
                         .arg(QString::number(run.serverDiedAt / 1e9, 'f', 1), server.endText());
    } else if (!run.probeError.isEmpty()) {
        serverFault = 1;
        serverText = QStringLiteral("did not answer after the run: %1").arg(run.probeError);
    } else if (run.serverStoppedBadly) {
        serverFault = 1;
        serverText =
            QStringLiteral("answered after the run, but on SIGTERM it %1").arg(server.endText());
    } else {
        serverText = server.started()
                         ? QStringLiteral("answered after the run; ended cleanly on SIGTERM")
                         : QStringLiteral("answered after the run");
    }
    checks.append({QStringLiteral("Server"), serverText});
    QString serverShort = QStringLiteral("ok");
    if (run.stuck > 0)
        serverShort = QStringLiteral("stopped answering");
    else if (run.serverDiedAt >= 0)
        serverShort = QStringLiteral("died at %1 s (%2)")
                          .arg(QString::number(run.serverDiedAt / 1e9, 'f', 1), server.endText());
    else if (serverFault)
        serverShort = serverText;
    if (serverFault)
        faults.append(QStringLiteral("server ") + serverText);

    report += QStringLiteral("\n| Check | Found |\n|---|---|\n");
    for (const auto& [name, value] : std::as_const(checks))
        report += QStringLiteral("| %1 | %2 |\n").arg(name, value);

    if (!tally.errors.isEmpty()) {
        QList<std::pair<int, QString>> sorted;
        for (auto it = tally.errors.constBegin(); it != tally.errors.constEnd(); ++it)
            sorted.append({it.value(), it.key()});
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        report += QStringLiteral("\nNot done, by statement and answer:\n\n");
        for (int i = 0; i < sorted.size() && i < 15; ++i)
            report += QStringLiteral("    %1  %2\n")
                          .arg(sorted.at(i).first, 6)
                          .arg(sorted.at(i).second.left(160));
    }
    if (!details.isEmpty())
        report +=
            QStringLiteral("\nFaults:\n\n") + details.join(QLatin1Char('\n')) + QLatin1Char('\n');
    report += faults.isEmpty()
                  ? QStringLiteral("\nVerdict: PASS\n")
                  : QStringLiteral("\nVerdict: FAIL (%1)\n").arg(faults.join(QStringLiteral("; ")));
    // One row for a table of runs: | run | statements | p50 | p99 | max | failed / unknown |
    // lost | doubled | stored though failed | resent | server | verdict |
    const LatencySummary all = summarize(tally.allMicros);
    report += QStringLiteral("\nSummary row:\n\n| %1 | %2 | %3 | %4 | %5 | %6 / %7 | %8 | %9 | ")
                  .arg(title)
                  .arg(all.count)
                  .arg(ms(all.p50Ms), ms(all.p99Ms), ms(all.maxMs))
                  .arg(tally.allVerdicts[int(Verdict::Failed)])
                  .arg(tally.allVerdicts[int(Verdict::Unknown)])
                  .arg(lostCount, doubledCount) +
              QStringLiteral("%1 | %2 | %3 | %4 |\n")
                  .arg(unackCount, resentCount, serverShort,
                       faults.isEmpty() ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    return RunReport{report, faults};
}

} // namespace limsload
