#pragma once

#include <QPoint>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

class AppContext;
class QLabel;
struct Windows;

// The start-up window, loaded for the whole run. It owns the login state machine: logging in
// shows the working windows, idle time or a log-out hibernates them, and the exit routine puts
// the counter back into local mode before the program ends.
class Form_Login : public QWidget {
    Q_OBJECT
public:
    Form_Login(AppContext& ctx, Windows& windows, QWidget* parent = nullptr);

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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct SavedPosition {
        QPoint topLeft;
        bool saved = false;
    };
    void showWorkingWindows();

    AppContext& m_ctx;
    Windows& m_windows;
    SavedPosition m_headerPos, m_rackPos, m_testPos;
};
