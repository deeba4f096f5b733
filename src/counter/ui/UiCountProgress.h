#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

class CountProgress;
struct Palette;

// Draws a CountProgress in the counter action window: the elapsed time, a bar against the
// expected duration and, past twice that, the notice that the counter has not answered. Shown
// only while a count runs.
class UiCountProgress : public QWidget {
    Q_OBJECT
public:
    UiCountProgress(const Palette& palette, QWidget* parent = nullptr);

    void draw(const CountProgress& progress);

    QLabel* lbl_countTime;
    QProgressBar* prg_Count;
    QLabel* lbl_countNotice;
};
