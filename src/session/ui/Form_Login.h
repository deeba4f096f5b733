#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

class AppContext;
class Employee;
class LoginSession;
class QLabel;

// The start-up window, loaded for the whole run. It owns the login state machine: logging in
// shows the working windows, idle time or a log-out hibernates them, and the exit routine puts
// the counter back into local mode before the program ends.
class Form_Login : public QWidget {
    Q_OBJECT
public:
    Form_Login(AppContext& ctx, LoginSession& session, Employee& employee,
               QWidget* parent = nullptr);

    // The working windows the login shows, hibernates and puts back in their places, in the
    // order they are shown.
    void setWorkingWindows(const QList<QWidget*>& windows);

    static constexpr int kIdleTickMs = 60000;
    static constexpr int kIdleSeconds = 300;

    bool First_Login = true;
    bool Login_Ok = false;

    QLabel* img_Login;
    QPushButton* cmd_Login;
    QPushButton* cmd_Exit;
    QTimer Timer1;

    void App_Exit();
    void showSplash();
    void reAlign_Forms();
    void Hibernate();
    void Enter_Hibernate();
    // Clears the shared selection values when the rack window goes.
    void Reset_Search_Globals();

    void cmd_Login_Click();
    void cmd_Exit_Click();
    void Timer1_Timer();

signals:
    // A login was tried: the logged-in user may have changed.
    void userChanged();
    // The working windows are shown again, or about to be hidden.
    void workingWindowsShown();
    void hibernating();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct WorkingWindow {
        QPointer<QWidget> window;
        QPoint topLeft;
        bool saved = false;
    };
    void showWorkingWindows();

    AppContext& m_ctx;
    LoginSession& m_session;
    Employee& m_employee;
    QList<WorkingWindow> m_working;
};
