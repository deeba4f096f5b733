#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>

class AppContext;
class ClickLabel;
struct WaitView;

// The wait window: the wait box's white border and dark blue panel, saying what the bench waits
// for and for how long, with Stop waiting once it is offered. It never takes the focus, but its
// button takes a touch while every other window's are held off.
class Form_Wait : public QWidget {
    Q_OBJECT
public:
    Form_Wait(AppContext& ctx, QWidget* owner = nullptr);

    void showView(const WaitView& view);
    // What a touch on Stop waiting does.
    std::function<void()> stop;

    QLabel* lbl_message;
    QLabel* lbl_seconds;
    ClickLabel* cmd_Stop;
    QWidget* shp_border;
    QWidget* shp_bg;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
