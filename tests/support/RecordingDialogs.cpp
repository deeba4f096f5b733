#include "support/RecordingDialogs.h"

int RecordingDialogs::yesNo(const QString& message, int, int) {
    questions.append(message);
    if (whileAsking)
        whileAsking();
    return m_answers.isEmpty() ? AnswerClosed : m_answers.dequeue();
}

void RecordingDialogs::setWaitBox(const QString& message) {
    waitBoxes.append(message);
    m_waitVisible = !message.isEmpty();
}

KeyInputResult RecordingDialogs::keyInput(const QString& prompt, const QString&) {
    prompts.append(prompt);
    return m_keyInputs.isEmpty() ? KeyInputResult{} : m_keyInputs.dequeue();
}

void RecordingDialogs::beginWait(std::function<void()> stop) {
    ++waitsBegun;
    ++waitsOpen;
    m_stops.append(std::move(stop));
}

void RecordingDialogs::showWait(const WaitView& view) {
    waitViews.append(view);
    if (whileWaiting)
        whileWaiting(view);
    if (stopWhenOffered && view.stopOffered)
        pressStopWaiting();
}

void RecordingDialogs::endWait() {
    --waitsOpen;
    if (!m_stops.isEmpty())
        m_stops.removeLast();
}

void RecordingDialogs::pressStopWaiting() {
    if (!m_stops.isEmpty() && m_stops.last())
        m_stops.last()();
}
