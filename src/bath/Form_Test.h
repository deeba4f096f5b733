#pragma once

#include <QWidget>

class AppContext;
struct Windows;

// The bench window of the particle-count station (the bath and its counts).
class Form_Test : public QWidget {
    Q_OBJECT
public:
    Form_Test(AppContext& ctx, Windows& windows, QWidget* parent = nullptr);

    // Hides the histogram window and remembers where it was; reActivate brings it back.
    void Hibernate();
    void reActivate();

private:
    AppContext& m_ctx;
    Windows& m_windows;
};
