// The counts the LIMS has not confirmed: each kept on disk before its save is sent, read back
// when the save's outcome is unknown, shown as NOT SAVED on its position and sent again or
// discarded at a touch, also after a restart.
#include "bath/TestBench.h"

#include "bath/LogWriter.h"

#include "db/DebugLog.h"
#include "employee/Employee.h"
#include "results/PrtCount.h"
#include "seams/AppContext.h"
#include "seams/Dialogs.h"
#include "seams/Messages.h"
#include "settings/BenchStation.h"

namespace {

// The alert for a count whose save the LIMS did not confirm, saying what the read-back found.
QString notSavedMessage(const PendingCount& count, SavedCount found, bool outcomeUnknown,
                        const QString& problem, int index) {
    const QString where =
        index >= 0 ? QStringLiteral("It stays on bath position %1 as NOT SAVED: touch the position "
                                    "to send it again or to discard it.")
                         .arg(index + 1)
                   : QStringLiteral("It is kept as NOT SAVED.");
    if (found == SavedCount::Unreachable && outcomeUnknown)
        return QStringLiteral("The LIMS could not be reached to confirm the count of sample %1: "
                              "it may have been saved.\r\n\r\n")
                   .arg(count.labNumber) +
               where;
    const QString reason =
        outcomeUnknown ? QStringLiteral("The connection to the LIMS broke.") : problem.trimmed();
    return QStringLiteral("The count of sample %1 was not saved.\r\n\r\n").arg(count.labNumber) +
           reason + QStringLiteral("\r\n\r\n") + where;
}

// The questions at a touch of a NOT SAVED position, worded from what the bench knows: the LIMS
// may hold the count (its read-back got no answer) or does not.
QString sendAgainQuestion(const QString& what, bool mayBeStored) {
    if (mayBeStored)
        return QStringLiteral("The LIMS did not confirm the ") + what +
               QStringLiteral(": it may have been saved.  Do you want to send it again?  The "
                              "bench asks the LIMS first and does not send a count it holds.");
    return QStringLiteral("The ") + what +
           QStringLiteral(" is not saved at the LIMS.  Do you want to send it again?");
}

QString discardQuestion(const QString& what, bool mayBeStored) {
    return QStringLiteral("Do you want to discard the ") + what +
           (mayBeStored ? QStringLiteral("?  If the LIMS did not store it, it will not reach the "
                                         "LIMS.")
                        : QStringLiteral("?  It will not reach the LIMS."));
}

} // namespace

int TestBench::positionOf(const QString& labNumber) const {
    const QString lab = labNumber.trimmed();
    for (int i = 0; i < bath.size(); ++i) {
        if (!lab.isEmpty() && bath.at(i).labNumber() == lab)
            return i;
    }
    return -1;
}

void TestBench::showUnsaved(const QString& labNumber) {
    const int index = positionOf(labNumber);
    if (!validIndex(index))
        return;
    BathSlot& position = bath[index];
    position.unsaved = true;
    position.pictureState = QStringLiteral("unsaved");
    position.inBathCaption = QString::fromLatin1(kNotSavedCaption);
    if (changed)
        changed();
}

void TestBench::clearUnsaved(int index) {
    if (!validIndex(index) || !bath.at(index).unsaved)
        return;
    BathSlot& position = bath[index];
    position.unsaved = false;
    position.pictureState = BathSlot::pictureStateFor(position.priority);
    // The sample has had its bath time: it can be counted again at once.
    position.inBathCaption = QStringLiteral("START");
    if (changed)
        changed();
}

void TestBench::forgetPending(const QString& labNumber) {
    m_pending.remove(labNumber);
    m_mayBeStored.remove(labNumber);
    m_logs->perform([files = PendingCounts(logFolder), labNumber, folder = logFolder] {
        if (!files.remove(labNumber))
            qCWarning(lcLims).noquote() << "The pending count of sample" << labNumber
                                        << "could not be removed from" << folder;
    });
}

bool TestBench::sendCount(const PendingCount& count) {
    PrtCount& record = m_prtCount;
    const QString& lab = count.labNumber;
    // On disk before the save leaves, so that neither a broken link nor a stopped bench loses it,
    // and so is the count's log line, so that a stop in between leaves no stored count that no
    // log shows. Both are written by the writer thread; a disk that does not answer keeps the
    // count from the LIMS until it does.
    const std::shared_ptr<const PendingStore> stored = keepPending(count);
    m_mayBeStored.remove(lab); // until a save is sent that the LIMS may have stored
    const bool written = waitForDisk() == WaitEnd::Finished;
    if (written && !stored->kept) {
        // Only in memory, a count would be lost to a stop: not sent until its file is written.
        showUnsaved(lab);
        Show_Alert(m_ctx, notSavedMessage(count, SavedCount::NotExpected, false,
                                          QStringLiteral("Its file could not be written (%1), so "
                                                         "it was not sent to the LIMS.")
                                              .arg(stored->why),
                                          positionOf(lab)));
        return false;
    }
    if (!written) {
        m_logs->gaveUp(false);
        showUnsaved(lab);
        qCWarning(lcLims).noquote()
            << "The count of sample" << lab << "was not sent: the disk did not answer.";
        Show_Alert(m_ctx,
                   notSavedMessage(count, SavedCount::NotExpected, false,
                                   QStringLiteral("The disk did not take its count log line and "
                                                  "its file in time, so it was not sent to the "
                                                  "LIMS."),
                                   positionOf(lab)));
        return false;
    }
    const auto& c = count.counts;
    record.Save_Results(lab, count.empNum, count.volume, c[0], c[1], c[2], c[3], c[4], c[5], c[6],
                        QString());
    if (!record.saveOk) {
        // Not confirmed: a broken link or a refusal may hide a count that was stored. Ask the
        // LIMS what it holds before telling the user anything.
        const bool unknown = record.saveOutcomeUnknown;
        const QString problem = record.saveProblem;
        // Not answering now, the LIMS would only keep the read-back waiting too: the count is
        // read back when its position is touched.
        const SavedCount found = record.saveWaitStopped
                                     ? SavedCount::Unreachable
                                     : record.Check_Saved(lab, count.runNo, count.sentCodes());
        if (found != SavedCount::Stored) {
            m_limsOutOfReach = found == SavedCount::Unreachable;
            if (found == SavedCount::Unreachable && unknown)
                m_mayBeStored.insert(lab);
            showUnsaved(lab);
            qCWarning(lcLims).noquote()
                << QStringLiteral("The count of sample %1 was not saved (%2)%3.")
                       .arg(lab, QString(problem).simplified(),
                            found == SavedCount::Unreachable
                                ? QStringLiteral("; the read-back got no answer")
                                : QString());
            Show_Alert(m_ctx, notSavedMessage(count, found, unknown, problem, positionOf(lab)));
            return false;
        }
        qCInfo(lcLims).noquote() << QStringLiteral("The save of sample %1 was not confirmed (%2), "
                                                   "but the LIMS holds the count: carried on as "
                                                   "saved.")
                                        .arg(lab, QString(problem).simplified());
        // The LIMS answered and refused: what it said is the technician's to see, even though
        // it holds a count of the sample.
        if (!unknown)
            Show_Alert(m_ctx, problem);
        record.saveOk = true;
    }
    forgetPending(lab);
    clearUnsaved(positionOf(lab));
    return true;
}

void TestBench::noteRerun(int index) {
    if (!validIndex(index))
        return;
    BathSlot& slot = bath[index];
    // The LIMS names the repeat's run; else it follows the one counted.
    slot.runNo = m_prtCount.redoRunNo > 0 ? m_prtCount.redoRunNo
                 : slot.runNo > 0         ? slot.runNo + 1
                                          : 0;
}

void TestBench::resolveUnsaved(int index) {
    const QString lab = bath.at(index).labNumber();
    const auto found = m_pending.constFind(lab);
    if (found == m_pending.constEnd()) {
        clearUnsaved(index);
        return;
    }
    const PendingCount count = *found;
    m_limsOutOfReach = false;
    const QString what =
        QStringLiteral("count [") + count.codeString + QStringLiteral("] of sample ") + lab;
    Dialogs& dialogs = m_ctx.dialogs();
    const bool mayBeStored = m_mayBeStored.contains(lab);
    const int answer = dialogs.yesNo(sendAgainQuestion(what, mayBeStored), 0, 0);
    if (answer == AnswerYes) {
        resendPending(index, count);
    } else if (answer == AnswerNo &&
               dialogs.yesNo(discardQuestion(what, mayBeStored), 0, 0) == AnswerYes) {
        qCInfo(lcLims).noquote() << "The pending count of sample" << lab
                                 << "was discarded by the technician.";
        forgetPending(lab);
        clearUnsaved(index);
    }
    refreshBathDisplay(!m_limsOutOfReach);
}

void TestBench::resendPending(int index, const PendingCount& count) {
    PrtCount& record = m_prtCount;
    const QString& lab = count.labNumber;
    // Read back first, so that a count is never stored twice.
    switch (record.Check_Saved(lab, count.runNo, count.sentCodes())) {
    case SavedCount::Stored:
        qCInfo(lcLims).noquote() << "The pending count of sample" << lab
                                 << "is already held by the LIMS; it was not sent again.";
        forgetPending(lab);
        clearUnsaved(index);
        afterResent(index, count);
        return;
    case SavedCount::Outstanding:
        record.saveOk = false;
        if (sendCount(count))
            afterResent(index, count);
        return;
    case SavedCount::NotExpected: {
        m_mayBeStored.remove(lab); // the LIMS answered: it does not hold this count
        // What the LIMS holds instead: the sample's test is another run, or no longer waiting.
        const QString found =
            record.readBackRun > 0
                ? QStringLiteral("its particle-count test is run %1, %2")
                      .arg(record.readBackRun)
                      .arg(record.readBackStatus.isEmpty() ? QStringLiteral("without a status")
                                                           : record.readBackStatus)
                : QStringLiteral("it has no particle-count test");
        Show_Alert(m_ctx, QStringLiteral("The LIMS has no particle-count test of sample %1 waiting "
                                         "for this count (%2%3); the count was not sent.  It "
                                         "stays NOT SAVED until you discard it.")
                              .arg(lab, found,
                                   count.runNo > 0
                                       ? QStringLiteral("; the count is of run %1").arg(count.runNo)
                                       : QString()));
        return;
    }
    case SavedCount::Unreachable:
        m_limsOutOfReach = true;
        Show_Alert(m_ctx, QStringLiteral("The LIMS could not be reached; the count of sample %1 "
                                         "was not sent.  Try again later.")
                              .arg(lab));
        return;
    }
}

void TestBench::afterResent(int index, const PendingCount& count) {
    refreshOutstanding();
    if (m_ctx.dialogs().yesNo(rerunQuestion(index, count.codeString), 0, 0) == AnswerYes) {
        // The repeat is counted at the next touch of the position.
        if (m_prtCount.Redo_Sample(count.labNumber, m_employee.Full_name))
            noteRerun(index);
    } else {
        Bath_Remove_Sample(index);
    }
}

void TestBench::restorePending() {
    // Counts whose file could not be written are only in memory; the files hold the rest.
    QHash<QString, PendingCount> all = m_pending;
    // Read only once the writer is done with it: a read given up on ends into its own copy.
    auto onDisk = std::make_shared<QList<PendingCount>>();
    auto unreadable = std::make_shared<QStringList>();
    if (readOnDisk(QStringLiteral("Reading the counts not saved…"),
                   [onDisk, unreadable, files = PendingCounts(logFolder),
                    instrument = m_station.Instrument_Id] {
                       *onDisk = files.load(instrument, unreadable.get());
                   })) {
        for (const PendingCount& count : std::as_const(*onDisk))
            all.insert(count.labNumber, count);
        // A count the bench cannot read back is the technician's to know of, not to lose.
        if (!unreadable->isEmpty())
            Show_Alert(m_ctx, unreadable->join(QStringLiteral("\r\n")));
    }
    QList<PendingCount> counts = all.values();
    std::stable_sort(
        counts.begin(), counts.end(),
        [](const PendingCount& a, const PendingCount& b) { return a.countedAt < b.countedAt; });
    m_pending.clear();
    m_mayBeStored.clear();
    for (const PendingCount& count : counts) {
        const QString& lab = count.labNumber;
        // A save that reached the LIMS before the bench stopped (or the link broke) is done.
        const SavedCount found = m_prtCount.Check_Saved(lab, count.runNo, count.sentCodes());
        if (found == SavedCount::Stored) {
            qCInfo(lcLims).noquote() << "The pending count of sample" << lab
                                     << "is held by the LIMS; its file is removed.";
            forgetPending(lab);
            continue;
        }
        m_pending.insert(lab, count);
        // Without an answer now, the LIMS may hold a count sent before the stop.
        if (found == SavedCount::Unreachable)
            m_mayBeStored.insert(lab);
        if (positionOf(lab) < 0) {
            // Its own position when that is free, else the first free one.
            int index = validIndex(count.position) && bath.at(count.position).isFree()
                            ? count.position
                            : -1;
            for (int i = 0; i < bath.size() && index < 0; ++i)
                index = bath.at(i).isFree() ? i : -1;
            if (!validIndex(index) ||
                !Bath_Add_Sample(lab, true, index, QString(), count.rackDesc, count.runNo)) {
                qCWarning(lcLims).noquote() << "The pending count of sample" << lab
                                            << "has no free bath position to be shown on.";
                continue;
            }
            bath[index].inBathCaption = QStringLiteral("START");
        }
        showUnsaved(lab);
    }
}
