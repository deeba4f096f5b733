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
