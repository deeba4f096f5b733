#pragma once

#include "seams/Dialogs.h"

#include <QList>
#include <QQueue>
#include <QStringList>
#include <functional>

// Records every message and answers questions from a script, so flows that ask run headless.
class RecordingDialogs : public Dialogs {
public:
    void alert(const QString& message) override { alerts.append(message); }
    int yesNo(const QString& message, int alignment, int fontSize) override;
    void setWaitBox(const QString& message) override;
    bool waitBoxVisible() const override { return m_waitVisible; }
    KeyInputResult keyInput(const QString& prompt, const QString& mask) override;
    QString toolbox() override { return m_choices.isEmpty() ? QString() : m_choices.dequeue(); }
    void processEvents() override {
        ++processEventsCalls;
        if (onProcessEvents)
            onProcessEvents();
    }
    // The wait window: every view it showed is kept; Stop waiting is pressed when a test asks.
    void beginWait(std::function<void()> stop) override;
    void showWait(const WaitView& view) override;
    void endWait() override;
    // Presses Stop waiting of the innermost wait under way.
    void pressStopWaiting();
    QList<WaitView> waitViews;
    int waitsBegun = 0;
    int waitsOpen = 0;
    // Stop waiting is pressed as soon as it is offered.
    bool stopWhenOffered = false;
    // Runs at every view the wait window shows.
    std::function<void(const WaitView&)> whileWaiting;

    // Runs while a caller waits on events (tests advance the clock here).
    std::function<void()> onProcessEvents;
    // Runs while a question is open, before it is answered (what arrives under a modal box).
    std::function<void()> whileAsking;

    void setNextAnswer(int answer) { m_answers.enqueue(answer); }
    void setNextKeyInput(bool accepted, const QString& text) {
        m_keyInputs.enqueue(KeyInputResult{accepted, text});
    }
    void setNextToolboxChoice(const QString& choice) { m_choices.enqueue(choice); }

    QStringList alerts;
    QStringList questions;
    QStringList waitBoxes; // every text shown in the wait box, "" for a removal
    QStringList prompts;
    int processEventsCalls = 0;

private:
    QQueue<int> m_answers;
    QQueue<KeyInputResult> m_keyInputs;
    QQueue<QString> m_choices;
    bool m_waitVisible = false;
    QList<std::function<void()>> m_stops;
};
