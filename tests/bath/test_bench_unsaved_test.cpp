#include "BenchFixture.h"

#include <QtGlobal>

namespace {

// The bench's debug log lines (category orvane.lims) while it lives.
struct DebugLogLines {
    DebugLogLines() {
        lines().clear();
        m_previous = qInstallMessageHandler(&DebugLogLines::handle);
    }
    ~DebugLogLines() { qInstallMessageHandler(m_previous); }
    static QStringList& lines() {
        static QStringList all;
        return all;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (context.category && QLatin1String(context.category) == QLatin1String("orvane.lims"))
            lines().append(message);
    }
    QtMessageHandler m_previous;
};

// A sample counted at bath position 3 and handed to the save, as a technician does it.
struct UnsavedFixture : BenchFixture {
    static constexpr const char* kLab = "01100663";
    void countSample() {
        load();
        bench.SamplesSinceCheck = 3;
        ASSERT_TRUE(addSample(2, kLab));
        actions->count(counterReport(kSample, 1, QString(), kLab));
        bench.img_bath_Click(2);
    }
    QString pendingFile() const {
        return dir.filePath(QStringLiteral("PC_Unsaved_") + kLab + ".txt");
    }
    // The count's file as the disk holds it once the bench's writer has caught up.
    bool pendingOnDisk(TestBench& which) {
        which.waitForLogs();
        return QFile::exists(pendingFile());
    }
    bool pendingOnDisk() { return pendingOnDisk(bench); }
    int saves() const { return int(statementsLike("exec Lab.dbo.import_PC002").size()); }
    DebugLogLines log;
};

// The link broke after the save ran: the read-back finds the count stored and the bench goes on
// as after any save, with no alert; the LIMS holds the count once.
TEST_F(UnsavedFixture, SaveCutAfterItRanCarriesOnAsSaved) {
    lims.cutNextSave = BenchLims::Cut::BeforeAnswer;
    t.dialogs->setNextAnswer(AnswerNo);
    countSample();
    EXPECT_TRUE(t.dialogs->alerts.isEmpty()) << t.dialogs->alerts.join("|").toStdString();
    ASSERT_EQ(t.dialogs->questions.size(), 1);
    EXPECT_TRUE(t.dialogs->questions.first().contains("Do you want to rerun the sample?"));
    EXPECT_EQ(saves(), 1);
    EXPECT_EQ(lims.countsStored, 1);
    EXPECT_TRUE(bench.bath[2].isFree()); // answered No: the sample left the bath
    EXPECT_TRUE(bench.pendingCounts().isEmpty());
    EXPECT_FALSE(pendingOnDisk());
    EXPECT_EQ(bench.lbl_ActiveWo, "12");
    EXPECT_TRUE(log.lines().join("\n").contains("carried on as saved"))
        << log.lines().join("\n").toStdString();
}

// A refusal is read back too: a save refused because the LIMS already holds the count (an
// earlier save whose answer was lost) is a saved count. What the LIMS said is shown.
// A count whose file cannot be written would live only in memory: it is not sent until its file
// is written, and the technician is told why; sent again once the disk takes it.
TEST_F(UnsavedFixture, ACountNotKeptOnDiskIsNotSent) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("PC_Unsaved_01100663.txt")); // in the way of the file
    countSample();
    EXPECT_EQ(saves(), 0);
    ASSERT_TRUE(bench.bath[2].unsaved);
    ASSERT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_TRUE(t.dialogs->alerts[0].startsWith("The count of sample 01100663 was not saved."));
    EXPECT_TRUE(t.dialogs->alerts[0].contains("Its file could not be written ("))
        << t.dialogs->alerts[0].toStdString();
    EXPECT_TRUE(t.dialogs->alerts[0].contains("so it was not sent to the LIMS."));

    ASSERT_TRUE(QDir(dir.path()).rmdir("PC_Unsaved_01100663.txt"));
    t.dialogs->alerts.clear();
    t.dialogs->setNextAnswer(AnswerYes); // send it again
    t.dialogs->setNextAnswer(AnswerNo);  // no rerun
    bench.img_bath_Click(2);
    EXPECT_EQ(saves(), 1);
    EXPECT_EQ(lims.countsStored, 1);
    EXPECT_FALSE(bench.bath[2].unsaved);
    EXPECT_FALSE(pendingOnDisk());
}

TEST_F(UnsavedFixture, RefusalOfAStoredCountIsASave) {
    lims.holdsCount = true;
    t.dialogs->setNextAnswer(AnswerNo);
    countSample();
    EXPECT_EQ(t.dialogs->alerts, QStringList{"Sample has no outstanding PrtCount test."});
    EXPECT_EQ(t.dialogs->questions.size(), 1);
    EXPECT_TRUE(bench.pendingCounts().isEmpty());
}

// The link broke before the save ran: one alert, the count stays on its position as not saved,
// on disk, and is sent once more when the technician asks, after the LIMS is back.
TEST_F(UnsavedFixture, SaveCutBeforeItRanStaysPendingUntilSentAgain) {
    // The count is on disk before its save leaves the bench.
    bool onDiskAtSave = false;
    lims.onSave = [&] {
        onDiskAtSave = QFile::exists(pendingFile()); // on the LIMS thread, as the save runs
    };
    lims.cutNextSave = BenchLims::Cut::BeforeRequest;
    countSample();
    EXPECT_TRUE(onDiskAtSave);
    ASSERT_EQ(t.dialogs->alerts.size(), 1);
    const QString alert = t.dialogs->alerts.first();
    EXPECT_TRUE(alert.startsWith("The count of sample 01100663 was not saved."))
        << alert.toStdString();
    EXPECT_TRUE(alert.contains("bath position 3")) << alert.toStdString();
    EXPECT_FALSE(alert.contains("Error[")) << alert.toStdString();
    EXPECT_TRUE(t.dialogs->questions.isEmpty());
    EXPECT_EQ(lims.countsStored, 0);
    const BathSlot& slot = bench.bath[2];
    EXPECT_TRUE(slot.unsaved);
    EXPECT_EQ(slot.inBathCaption, "NOT SAVED");
    EXPECT_EQ(slot.picture(), "bttn_bath_unsaved.gif");
    EXPECT_TRUE(pendingOnDisk());
    ASSERT_TRUE(bench.pendingCounts().contains(kLab));
    EXPECT_EQ(bench.pendingCounts()[kLab].counts[0], 1000);
    // The bath timer leaves it alone.
    t.clock->advance(600);
    bench.Timer1_Timer();
    EXPECT_EQ(slot.inBathCaption, "NOT SAVED");

    // Touched: send it again (yes), then no rerun. No count window opens for it.
    t.dialogs->alerts.clear();
    t.dialogs->setNextAnswer(AnswerYes);
    t.dialogs->setNextAnswer(AnswerNo);
    bench.img_bath_Click(2);
    EXPECT_EQ(actions->asked.size(), 1);
    EXPECT_TRUE(t.dialogs->alerts.isEmpty()) << t.dialogs->alerts.join("|").toStdString();
    ASSERT_EQ(t.dialogs->questions.size(), 2);
    EXPECT_EQ(t.dialogs->questions[0],
              "The count [17/14/11] of sample 01100663 is not saved at the LIMS.  Do you want to "
              "send it again?");
    EXPECT_TRUE(t.dialogs->questions[1].contains("Current count is [17/14/11]"));
    EXPECT_EQ(saves(), 2);
    EXPECT_EQ(lims.countsStored, 1);
    EXPECT_TRUE(bench.bath[2].isFree());
    EXPECT_FALSE(pendingOnDisk());
    EXPECT_TRUE(bench.pendingCounts().isEmpty());
}

// The LIMS went out of reach as the save was sent and stays so for the read-back: the bench
// cannot know and says so. Sent again once the LIMS is back, the read-back finds the count that
// had been stored, and it is not sent a second time.
TEST_F(UnsavedFixture, UnconfirmedSaveIsReadBackBeforeItIsSentAgain) {
    lims.cutNextSave = BenchLims::Cut::BeforeAnswer;
    lims.onSave = [&] {
        lims.down = true; // from the read-back on
    };
    countSample();
    ASSERT_EQ(t.dialogs->alerts.size(), 1) << t.dialogs->alerts.join("|").toStdString();
    EXPECT_TRUE(t.dialogs->alerts.first().startsWith(
        "The LIMS could not be reached to confirm the count of sample 01100663: it may have been "
        "saved."))
        << t.dialogs->alerts.first().toStdString();
    EXPECT_TRUE(bench.bath[2].unsaved);

    // Still out of reach: nothing is sent.
    t.dialogs->alerts.clear();
    t.dialogs->setNextAnswer(AnswerYes);
    bench.img_bath_Click(2);
    EXPECT_EQ(t.dialogs->alerts,
              QStringList{"The LIMS could not be reached; the count of sample 01100663 was not "
                          "sent.  Try again later."});
    EXPECT_EQ(saves(), 1);

    lims.onSave = nullptr;
    lims.down = false;
    t.dialogs->alerts.clear();
    t.dialogs->setNextAnswer(AnswerYes);
    t.dialogs->setNextAnswer(AnswerYes); // rerun
    bench.img_bath_Click(2);
    EXPECT_TRUE(t.dialogs->alerts.isEmpty()) << t.dialogs->alerts.join("|").toStdString();
    EXPECT_EQ(saves(), 1);
    EXPECT_EQ(lims.countsStored, 1);
    EXPECT_EQ(statementsLike("exec Lab.dbo.labtrack_inserttest").size(), 1);
    // A rerun was agreed: the sample stays, ready to be counted again at the next touch.
    EXPECT_FALSE(bench.bath[2].unsaved);
    EXPECT_EQ(bench.bath[2].inBathCaption, "START");
    EXPECT_FALSE(pendingOnDisk());
    actions->close();
    bench.img_bath_Click(2);
    EXPECT_EQ(actions->asked.size(), 2);
}

// The read-back asks whether the run the count was made for holds these counts. A retest's
// count (run 2) not stored, whose test was then put on hold, is not taken for the run 1 count
// in the sample's history; nor is a refused save of a sample another count was stored for. Both
// stay NOT SAVED, on disk, with a message that says why.
TEST_F(UnsavedFixture, ReadBackAsksAboutTheCountsOwnRun) {
    struct Case {
        const char* name;
        std::function<void(BenchLims&)> before;    // the LIMS when the count is saved
        std::function<void(BenchLims&)> meanwhile; // what changes at the LIMS before send again
        const char* sendAgainSays;
    };
    const Case cases[] = {
        {"retest put on hold",
         [](BenchLims& l) {
             l.currentRun = 2;
             l.ownHistory = true; // run 1's count, 17/15/12
             l.cutNextSave = BenchLims::Cut::BeforeRequest;
         },
         [](BenchLims& l) { l.currentStatus = "HOLD"; }, "run 2, HOLD"},
        {"another count stored for the run",
         [](BenchLims& l) {
             l.holdsCount = true;
             l.storedIso = "18/16/13";
         },
         [](BenchLims&) {}, "run 1, DONE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lims = BenchLims{};
        t.dialogs->alerts.clear();
        t.dialogs->questions.clear();
        c.before(lims);
        load();
        bench.SamplesSinceCheck = 3;
        ASSERT_TRUE(addSample(2, kLab));
        bench.bath[2].runNo = lims.currentRun; // as the rack position gave it
        actions->count(counterReport(kSample, 1, QString(), kLab));
        bench.img_bath_Click(2);
        ASSERT_TRUE(bench.bath[2].unsaved);
        ASSERT_EQ(t.dialogs->alerts.size(), 1);
        EXPECT_TRUE(t.dialogs->alerts[0].startsWith("The count of sample 01100663 was not saved"))
            << t.dialogs->alerts[0].toStdString();
        EXPECT_TRUE(t.dialogs->questions.isEmpty());
        EXPECT_EQ(bench.pendingCounts().value(kLab).runNo, lims.currentRun);

        c.meanwhile(lims);
        const int saved = saves();
        t.dialogs->alerts.clear();
        t.dialogs->setNextAnswer(AnswerYes); // send it again
        bench.img_bath_Click(2);
        EXPECT_EQ(saves(), saved);
        ASSERT_EQ(t.dialogs->alerts.size(), 1);
        EXPECT_TRUE(t.dialogs->alerts[0].contains(c.sendAgainSays))
            << t.dialogs->alerts[0].toStdString();
        EXPECT_TRUE(bench.bath[2].unsaved);
        EXPECT_TRUE(pendingOnDisk());
        EXPECT_TRUE(t.dialogs->questions.filter("rerun").isEmpty());
        // Taken out for the next case: discarded by the technician.
        t.dialogs->setNextAnswer(AnswerNo);
        t.dialogs->setNextAnswer(AnswerYes);
        bench.img_bath_Click(2);
        ASSERT_FALSE(bench.bath[2].unsaved);
        bench.Bath_Remove_Sample(2);
    }
}

// The questions at a touch of a NOT SAVED position say what the alert before them said: the
// LIMS does not hold the count, or it could not be asked and may hold it.
TEST_F(UnsavedFixture, QuestionsSayWhatTheBenchKnows) {
    struct Case {
        const char* name;
        std::function<void(BenchLims&)> before;
        const char* alert;
        const char* sendAgain;
        const char* discard;
    };
    const Case cases[] = {
        {"the read-back finds it not stored",
         [](BenchLims& l) { l.cutNextSave = BenchLims::Cut::BeforeRequest; },
         "The count of sample 01100663 was not saved.",
         "The count [17/14/11] of sample 01100663 is not saved at the LIMS.  Do you want to send "
         "it again?",
         "Do you want to discard the count [17/14/11] of sample 01100663?  It will not reach the "
         "LIMS."},
        {"the read-back gets no answer",
         [](BenchLims& l) {
             l.cutNextSave = BenchLims::Cut::BeforeAnswer;
             l.onSave = [&l] {
                 l.down = true;
             };
         },
         "The LIMS could not be reached to confirm the count of sample 01100663: it may have been "
         "saved.",
         "The LIMS did not confirm the count [17/14/11] of sample 01100663: it may have been "
         "saved.  Do you want to send it again?  The bench asks the LIMS first and does not send "
         "a count it holds.",
         "Do you want to discard the count [17/14/11] of sample 01100663?  If the LIMS did not "
         "store it, it will not reach the LIMS."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lims = BenchLims{};
        t.dialogs->alerts.clear();
        t.dialogs->questions.clear();
        c.before(lims);
        countSample();
        ASSERT_TRUE(bench.bath[2].unsaved);
        ASSERT_EQ(t.dialogs->alerts.size(), 1);
        EXPECT_TRUE(t.dialogs->alerts[0].startsWith(c.alert)) << t.dialogs->alerts[0].toStdString();
        // Not sent again, not discarded: both questions asked, the count stays.
        t.dialogs->setNextAnswer(AnswerNo);
        t.dialogs->setNextAnswer(AnswerNo);
        bench.img_bath_Click(2);
        EXPECT_EQ(t.dialogs->questions, (QStringList{c.sendAgain, c.discard}));
        EXPECT_TRUE(bench.bath[2].unsaved);
        // Taken out for the next case.
        lims.onSave = nullptr;
        lims.down = false;
        t.dialogs->setNextAnswer(AnswerNo);
        t.dialogs->setNextAnswer(AnswerYes);
        bench.img_bath_Click(2);
        ASSERT_FALSE(bench.bath[2].unsaved);
        bench.Bath_Remove_Sample(2);
    }
}

TEST_F(UnsavedFixture, DiscardedCountIsGone) {
    lims.cutNextSave = BenchLims::Cut::BeforeRequest;
    countSample();
    ASSERT_TRUE(bench.bath[2].unsaved);
    const int sent = int(t.lims->statements.size());
    // Not sent again (no), but discarded (yes).
    t.dialogs->setNextAnswer(AnswerNo);
    t.dialogs->setNextAnswer(AnswerYes);
    bench.img_bath_Click(2);
    EXPECT_EQ(t.dialogs->questions.last(),
              "Do you want to discard the count [17/14/11] of sample 01100663?  It will not reach "
              "the LIMS.");
    EXPECT_TRUE(statementsLike("exec Lab.dbo.import_PC002").size() == 1);
    EXPECT_EQ(statementsLike("exec labrack.dbo.Get_RackSample").size(), 1); // the first read-back
    // The questions and the discard send nothing to the LIMS; only the bath list is read again.
    const QStringList after = t.lims->statements.mid(sent);
    EXPECT_EQ(after, QStringList{"exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = 'QTAMIS'"});
    EXPECT_FALSE(bench.bath[2].unsaved);
    EXPECT_EQ(bench.bath[2].labNumber(), kLab); // still in the bath, to be counted again
    EXPECT_FALSE(pendingOnDisk());
    EXPECT_TRUE(bench.pendingCounts().isEmpty());
    // Answered no twice, or closed: the count stays.
    lims.cutNextSave = BenchLims::Cut::BeforeRequest;
    actions->count(counterReport(kSample, 1, QString(), kLab));
    bench.img_bath_Click(2);
    ASSERT_TRUE(bench.bath[2].unsaved);
    t.dialogs->setNextAnswer(AnswerNo);
    t.dialogs->setNextAnswer(AnswerNo);
    bench.img_bath_Click(2);
    t.dialogs->setNextAnswer(AnswerClosed);
    bench.img_bath_Click(2);
    EXPECT_TRUE(bench.bath[2].unsaved);
    EXPECT_TRUE(pendingOnDisk());
}

// A pending count outlives the bench: a new bench on the same folder shows it on its position
// again, unless the read-back finds it stored (a bench stopped after the save ran, before it
// heard the answer), which drops it. Loading sends no save.
TEST_F(UnsavedFixture, PendingCountSurvivesARestart) {
    lims.cutNextSave = BenchLims::Cut::BeforeRequest;
    countSample();
    ASSERT_TRUE(pendingOnDisk());
    for (const bool storedMeanwhile : {false, true}) {
        SCOPED_TRACE(storedMeanwhile ? "stored meanwhile" : "not stored");
        lims.holdsCount = storedMeanwhile;
        const int saved = saves();
        const std::unique_ptr<TestBench> restartedBench = t.models.newBench();
        TestBench& restarted = *restartedBench;
        restarted.logFolder = dir.path();
        restarted.Load();
        EXPECT_EQ(saves(), saved);
        if (storedMeanwhile) {
            EXPECT_TRUE(restarted.bath[2].isFree());
            EXPECT_TRUE(restarted.pendingCounts().isEmpty());
            EXPECT_FALSE(pendingOnDisk(restarted));
            EXPECT_TRUE(log.lines().join("\n").contains("is held by the LIMS"));
        } else {
            EXPECT_EQ(restarted.bath[2].labNumber(), kLab);
            EXPECT_EQ(restarted.bath[2].rackDesc, "R1");
            EXPECT_TRUE(restarted.bath[2].unsaved);
            EXPECT_EQ(restarted.pendingCounts().value(kLab), bench.pendingCounts().value(kLab));
        }
    }
}

// A bench stopped between writing the count's file and sending its save: the next start reads
// back, finds the test still waiting, and shows the count as not saved without sending it.
TEST_F(UnsavedFixture, CountWrittenButNeverSentIsShownAfterAStart) {
    PendingCount count;
    count.labNumber = kLab;
    count.position = 5;
    count.rackDesc = "R7";
    count.instrumentId = "PC002";
    count.empNum = 57;
    count.volume = 1;
    count.counts = {1000, 100, 15, 8, 2, 0, 0};
    count.codeString = "17/14/11";
    ASSERT_TRUE(PendingCounts(dir.path()).store(count));
    // Another instrument's count in the same folder is not this bench's.
    PendingCount other = count;
    other.labNumber = "01100999";
    other.instrumentId = "PC009";
    ASSERT_TRUE(PendingCounts(dir.path()).store(other));
    load();
    EXPECT_EQ(bench.bath[5].labNumber(), kLab);
    EXPECT_EQ(bench.bath[5].rackDesc, "R7");
    EXPECT_TRUE(bench.bath[5].unsaved);
    EXPECT_EQ(bench.pendingCounts().keys(), QStringList{kLab});
    EXPECT_EQ(saves(), 0);
    EXPECT_TRUE(statementsLike("exec labrack.dbo.set_PC_Bath").isEmpty());
    // Sent at the technician's word, once.
    t.dialogs->setNextAnswer(AnswerYes);
    t.dialogs->setNextAnswer(AnswerYes);
    bench.img_bath_Click(5);
    EXPECT_EQ(saves(), 1);
    EXPECT_EQ(lims.countsStored, 1);
    EXPECT_TRUE(statementsLike("exec Lab.dbo.import_PC002")
                    .first()
                    .contains("@pc2m = '1000', @pc5m = '100', @pc15m = '15'"));
    EXPECT_TRUE(statementsLike("exec Lab.dbo.import_PC002").first().contains("@empnum = 57"));
}

} // namespace
