#include "bath/Form_Test.h"
#include "db/StatementLog.h"
#include "db/UiHelpers.h"
#include "lims/LimsConnectors.h"
#include "lims/TsqlParser.h"
#include "racks/Form_Rack.h"
#include "settings/InstallConfig.h"
#include "shell/AppContext.h"
#include "shell/Form_Header.h"
#include "shell/Form_Login.h"
#include "shell/UiDialogs.h"
#include "shell/UiWindows.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QUrl>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    installFontSubstitutes();

    AppContext ctx;
    ctx.setConfig(InstallConfig::load());
    ctx.ConnectionString = ctx.config().limsConnection();
    ctx.setConnector(withStatementLog(makeLimsConnector(),
                                      ctx.config().value(QStringLiteral("lims.statement_log")),
                                      tsql::maskSecrets));
    auto dialogs = std::make_shared<UiDialogs>(ctx);
    ctx.setDialogs(dialogs);
    ctx.endProgram = [] {
        QCoreApplication::quit();
    };
    ctx.openUrl = [&ctx](const QString& address) {
        // A configured browser is started directly with the address as its one argument; no
        // shell ever sees the address.
        const QString browser = ctx.config().value(QStringLiteral("documents.browser"));
        if (!browser.isEmpty())
            QProcess::startDetached(browser, {address});
        else
            QDesktopServices::openUrl(QUrl(address));
    };

    Windows windows;
    Form_Login login(ctx, windows);
    windows.login = &login;
    dialogs->setIdleTimer = [&login](bool on) {
        if (on)
            login.Timer1.start();
        else
            login.Timer1.stop();
    };
    Form_Header header(ctx, windows);
    windows.header = &header;
    ctx.onStatusTextChanged = [&header](const QString& text) {
        header.lbl_Status->setText(text);
        header.lbl_Status->hide();
    };
    Form_Test test(ctx, windows);
    windows.test = &test;
    Form_Rack rack(ctx, windows);
    windows.rack = &rack;

    // The working windows share the screen: the header across the top, the bath on the left,
    // the rack on the right. Hibernation keeps whatever places the technician gives them.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        header.setGeometry(area.x(), area.y(), area.width(), header.height());
        const int top = area.y() + header.height();
        const int height = area.height() - header.height();
        const int half = area.width() / 2;
        test.setGeometry(area.x(), top, half, height);
        rack.setGeometry(area.x() + half, top, area.width() - half, height);
    }

    login.show();
    return QApplication::exec();
}
