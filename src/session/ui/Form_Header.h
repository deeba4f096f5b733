#pragma once

#include "seams/ui/UiClickLabel.h"

#include <QWidget>

class AppContext;
class Employee;
class Rack;
struct BenchStation;

// The bar across the top of the screen: station, user, status text and the touch targets.
class Form_Header : public QWidget {
    Q_OBJECT
public:
    Form_Header(AppContext& ctx, Employee& employee, Rack& rack, const BenchStation& station,
                QWidget* parent = nullptr);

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
    // A gold notice while a check-count trend rule fires: the first message and how many more;
    // touching it opens the chart.
    ClickLabel* lbl_CheckNotice;
    static constexpr int kCheckNoticeFontSize = 12;

    void setCheckNotices(const QStringList& messages);

    void img_Login_Click();
    void img_config_Click();
    void img_iso_Click();

signals:
    // The technician logs out (the login window hibernates the working windows).
    void logOutRequested();
    // A count without a bath position: "SINGLE" or "CHECK".
    void runRequested(const QString& task);
    // The chart of the counter's check counts.
    void checksRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void placeCheckNotice();

    AppContext& m_ctx;
    Employee& m_employee;
    Rack& m_rack;
    const BenchStation& m_station;
    bool m_loaded = false;
};
