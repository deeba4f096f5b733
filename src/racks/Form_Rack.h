#pragma once

#include <QWidget>

class AppContext;
struct Windows;

// The rack window: the rack being worked on and its positions.
class Form_Rack : public QWidget {
    Q_OBJECT
public:
    Form_Rack(AppContext& ctx, Windows& windows, QWidget* parent = nullptr);

private:
    AppContext& m_ctx;
    Windows& m_windows;
};
