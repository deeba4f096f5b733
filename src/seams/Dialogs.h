#pragma once

#include <QString>

#include <functional>

struct KeyInputResult {
    bool Accepted = false;
    QString Result;
};

// What the wait window shows while the bench waits for the LIMS or the disk.
struct WaitView {
    // "Saving the count of sample 01100601 to the LIMS…"
    QString what;
    int seconds = 0;
    bool stopOffered = false;

    bool operator==(const WaitView&) const = default;
};

// Answers of the yes/no box.
enum YesNoAnswer { AnswerYes = 6, AnswerNo = 7, AnswerClosed = 2 };

// Every modal box the program shows goes through this seam: the program shows its touch
// windows, tests record the messages and answer from a script.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The alert box with one button. Callers go through Show_Alert, which drops blank texts.
    virtual void alert(const QString& message) = 0;
    // The yes/no box; alignment 0 left, 1 right, 2 centre; fontSize 0 means 14.
    virtual int yesNo(const QString& message, int alignment = 0, int fontSize = 0) = 0;
    // Shows the non-modal wait box with a text, or removes it when the text is empty.
    virtual void setWaitBox(const QString& message) = 0;
    virtual bool waitBoxVisible() const = 0;
    // The on-screen keyboard.
    virtual KeyInputResult keyInput(const QString& prompt, const QString& mask) = 0;
    // The toolbox; answers the tag of the button pressed, or "" when closed.
    virtual QString toolbox() = 0;
    // Lets pending events run while a caller waits (the settings reload keeps its box up).
    virtual void processEvents() {}

    // While the bench waits for the LIMS or the disk (BenchWaiter): from beginWait to its
    // endWait no touch reaches the windows that were open when it began (a box opened meanwhile
    // takes them). showWait shows the wait window or brings it up to date; its Stop waiting calls
    // stop. Waits nest: each beginWait has its endWait.
    virtual void beginWait(std::function<void()> stop) { (void)stop; }
    virtual void showWait(const WaitView& view) { (void)view; }
    virtual void endWait() {}
};
