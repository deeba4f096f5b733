/*
 * Draws the start-up window and moves the session held in LoginSession between the IDLE, LOGIN,
 * ACTIVE and HIBERNATE states. A login click asks for a password, or uses the employee's stored
 * one in debug mode. A good login puts the working windows back where they were, shows them and
 * hides this window. Timer1 then checks once a minute whether the session has been idle for
 * kIdleSeconds. Hibernation saves each working window's position before hiding it, and
 * setWorkingWindows must be called first, since with an empty list nothing is shown or hidden.
 */
#include "session/ui/Form_Login.h"

#include "counter/CommPort.h"
#include "employee/Employee.h"
#include "results/Batch.h"
#include "seams/AppContext.h"
#include "seams/Dialogs.h"
#include "seams/Messages.h"
#include "seams/ui/UiHelpers.h"
#include "session/LoginSession.h"
#include "settings/SoftwareSettings.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace {

// The splash picture is drawn rather than shipped, so it always fits the screen; drawn when it
// is painted rather than kept as a picture of its own (1.5 MB that the login window holds for
// the whole shift).
void drawSplash(QPainter& painter, const QRect& area, const Palette& palette) {
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, area.height());
    gradient.setColorAt(0, toQColor(palette.clr_Navy));
    gradient.setColorAt(1, toQColor(palette.clr_DarkBlue));
    painter.fillRect(area, gradient);
    painter.setPen(QPen(toQColor(palette.clr_Gold), 3));
    // Inset by 2 pixels so that the 3-pixel gold outline, which is centred on the rectangle's
    // edge, is not clipped at the label's border.
    painter.drawRoundedRect(area.adjusted(2, 2, -2, -2), 16, 16);
    QFont title(QStringLiteral("Eurostile"), 48, QFont::Bold);
    painter.setFont(title);
    painter.setPen(toQColor(palette.clr_White));
    // The title is centred in the upper two thirds and the subtitle in the lower two thirds; for a
    // height of 420 the title's box is 0..280 (centre 140) and the subtitle's box is 140..420
    // (centre 280).
    painter.drawText(area.adjusted(0, 0, 0, -area.height() / 3), Qt::AlignCenter,
                     QStringLiteral("ORVANE"));
    QFont subtitle(QStringLiteral("Arial"), 18, QFont::Bold);
    painter.setFont(subtitle);
    painter.setPen(toQColor(palette.clr_LightBlue));
    painter.drawText(area.adjusted(0, area.height() / 3, 0, 0), Qt::AlignCenter,
                     QStringLiteral("Particle count bench"));
}

class SplashLabel : public QLabel {
public:
    SplashLabel(const Palette& palette, QWidget* parent) : QLabel(parent), m_palette(palette) {
        // paintEvent fills every pixel, so Qt need not erase the background before each paint.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(scaled(900), scaled(420));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawSplash(painter, QRect(QPoint(0, 0), size()), m_palette);
    }

private:
    // Held by reference, so the palette must outlive the label.
    const Palette& m_palette;
};

} // namespace

Form_Login::Form_Login(AppContext& ctx, LoginSession& session, Employee& employee, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_session(session), m_employee(employee) {
    setObjectName(QStringLiteral("Form_Login"));
    setWindowTitle(QStringLiteral("Orvane"));

    ctx.Init_Colours();
    // Debug mode is switched off here, so cmd_Login_Click asks for a password unless debug mode is
    // turned on later.
    m_session.setState(QStringLiteral("IDLE"));
    ctx.touch();
    ctx.setDebugMode(false);
    First_Login = true;

    const QScreen* screen = QGuiApplication::primaryScreen();
    // Falls back to 1280x1024 when there is no primary screen.
    setGeometry(screen ? screen->geometry() : QRect(0, 0, 1280, 1024));
    setBackColour(this, ctx.palette().clr_Black);

    img_Login = new SplashLabel(ctx.palette(), this);
    img_Login->setObjectName(QStringLiteral("img_Login"));

    cmd_Login = new QPushButton(QStringLiteral("Login"), this);
    cmd_Login->setObjectName(QStringLiteral("cmd_Login"));
    cmd_Exit = new QPushButton(QStringLiteral("Exit"), this);
    cmd_Exit->setObjectName(QStringLiteral("cmd_Exit"));
    for (QPushButton* button : {cmd_Login, cmd_Exit}) {
        Set_Font(button, QString(), QStringLiteral("Eurostile"), 16, true, ctx.palette().clr_Gold);
        button->setMinimumSize(scaled(160), scaled(56));
        // Sized now so that resizeEvent already knows the button widths when it places them about
        // the centre.
        button->adjustSize();
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background: rgb(23,49,74); color: rgb(233,176,25); "
            "border: 2px solid rgb(233,176,25); border-radius: 8px; padding: 8px 20px; }"));
    }
    connect(cmd_Login, &QPushButton::clicked, this, &Form_Login::cmd_Login_Click);
    connect(cmd_Exit, &QPushButton::clicked, this, &Form_Login::cmd_Exit_Click);

    // The interval is set but the timer is not started; it starts only after a login attempt.
    Timer1.setInterval(kIdleTickMs);
    connect(&Timer1, &QTimer::timeout, this, &Form_Login::Timer1_Timer);
}

void Form_Login::resizeEvent(QResizeEvent*) {
    // The splash is centred, and the buttons sit one gap below it, each half a gap from the centre
    // line; with width 1280 and gap 20, Login ends at x=630 and Exit starts at x=650.
    img_Login->move((width() - img_Login->width()) / 2, (height() - img_Login->height()) / 2);
    const int gap = scaled(20);
    const int top = img_Login->y() + img_Login->height() + gap;
    cmd_Login->move(width() / 2 - gap / 2 - cmd_Login->width(), top);
    cmd_Exit->move(width() / 2 + gap / 2, top);
}

void Form_Login::cmd_Login_Click() {
    // Restored when no password is entered, so a cancelled dialog leaves the session in its
    // earlier state, for example HIBERNATE.
    const QString previousState = m_session.App_State;
    m_session.setState(QStringLiteral("LOGIN"));
    bool attempted = false;
    Employee& employee = m_employee;

    if (m_ctx.debugMode()) {
        Timer1.start();
        attempted = true;
        Login_Ok = m_session.Login(employee.Password);
        emit userChanged();
    } else {
        const KeyInputResult input =
            m_ctx.dialogs().keyInput(QStringLiteral("Enter Password"), QStringLiteral("*"));
        // A blank or whitespace-only entry counts as no attempt.
        if (!input.Result.trimmed().isEmpty()) {
            attempted = true;
            Login_Ok = m_session.Login(input.Result);
            emit userChanged();
        }
    }

    if (attempted) {
        if (!Login_Ok) {
            Show_Alert(m_ctx, employee.loginProblem.isEmpty()
                                  ? QStringLiteral("Invalid login provided, please try again.")
                                  : employee.loginProblem);
        } else {
            // Positions are restored before the windows are shown, so they appear where they were
            // when the session hibernated.
            reAlign_Forms();
            showWorkingWindows();
            hide();
        }
        // Every attempt, failed or not, sets ACTIVE and resets the activity time, so idle timing
        // restarts from now.
        First_Login = false;
        Timer1.start();
        m_session.setState(QStringLiteral("ACTIVE"));
        m_ctx.touch();
    } else {
        m_session.setState(previousState);
        // The timer is stopped only when the restored state is not ACTIVE, so a running session
        // keeps its idle check.
        if (m_session.App_State != QLatin1String("ACTIVE"))
            Timer1.stop();
    }
}

void Form_Login::setWorkingWindows(const QList<QWidget*>& windows) {
    // Replaces the whole list, so the positions saved for earlier windows are lost.
    m_working.clear();
    for (QWidget* window : windows)
        m_working.append(WorkingWindow{window, QPoint(), false});
}

void Form_Login::showWorkingWindows() {
    // QPointer turns null when a window is deleted, so a destroyed window is skipped.
    for (const WorkingWindow& working : m_working)
        if (working.window)
            working.window->show();
    emit workingWindowsShown();
}

void Form_Login::Timer1_Timer() {
    // Checked every kIdleTickMs (60 s); with kIdleSeconds at 300, hibernation comes between 300
    // and 360 s after the last activity.
    if (m_session.App_State == QLatin1String("ACTIVE") &&
        m_session.Last_Activity.secsTo(m_ctx.now()) >= kIdleSeconds)
        Enter_Hibernate();
}

void Form_Login::Enter_Hibernate() {
    for (WorkingWindow& working : m_working) {
        if (working.window) {
            working.topLeft = working.window->pos();
            working.saved = true;
        }
    }
    // Positions are saved, this window is shown and hibernating is emitted before the working
    // windows are hidden, so listeners still see them visible.
    show();
    m_session.setState(QStringLiteral("HIBERNATE"));
    emit hibernating();
    for (const WorkingWindow& working : m_working)
        if (working.window)
            working.window->hide();
}

void Form_Login::showSplash() {
    Enter_Hibernate();
}

void Form_Login::Hibernate() {
    // Backdates the last activity by 600 s, past kIdleSeconds, so the next timer tick hibernates,
    // provided the state is ACTIVE and the timer is running.
    m_session.Last_Activity = m_ctx.now().addSecs(-600);
}

void Form_Login::reAlign_Forms() {
    // Nothing is moved before the first attempt has finished, and a window with no saved position
    // stays where it is.
    if (First_Login)
        return;
    for (const WorkingWindow& working : m_working)
        if (working.window && working.saved)
            working.window->move(working.topLeft);
}

void Form_Login::App_Exit() {
    m_session.App_Exit();
}

void Form_Login::cmd_Exit_Click() {
    m_session.End_Program();
}

void Form_Login::Reset_Search_Globals() {
    m_session.Reset_Search_Globals();
}
