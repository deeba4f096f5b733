#pragma once

#include "seams/ui/UiClickLabel.h"

#include <QWidget>

class AppContext;

// The bar across the top of the screen: station, user, status text and the touch targets.
class Form_Header : public QWidget {
    Q_OBJECT
public:
    explicit Form_Header(AppContext& ctx, QWidget* parent = nullptr);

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
    // A small gold notice while a check-count trend rule fires; touching it opens the chart.
    ClickLabel* lbl_CheckNotice;

    void setCheckNotices(const QStringList& messages);

    void img_Login_Click();
    void img_config_Click();
    void img_iso_Click();

signals:
    // The technician logs out (the login window hibernates the working windows).
    void logOutRequested();
    // A count without a bath position (Current_Task says which).
    void runRequested();
    // The chart of the counter's check counts.
    void checksRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AppContext& m_ctx;
    bool m_loaded = false;
};
