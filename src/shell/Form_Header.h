#pragma once

#include "shell/UiClickLabel.h"

#include <QWidget>

class AppContext;
struct Windows;

// The bar across the top of the screen: station, user, status text and the touch targets.
class Form_Header : public QWidget {
    Q_OBJECT
public:
    Form_Header(AppContext& ctx, Windows& windows, QWidget* parent = nullptr);

    void showUser();
    void showStation();
    void Resize_Panel();

    QWidget* shp_background;
    QLabel* img_qt;
    QLabel* lbl_Station;
    ClickLabel* lbl_UserDesc;
    QLabel* lbl_Status;
    ClickLabel* img_Login;
    ClickLabel* img_config;
    ClickLabel* img_iso;

    void img_Login_Click();
    void img_config_Click();
    void img_iso_Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AppContext& m_ctx;
    Windows& m_windows;
    bool m_loaded = false;
};
