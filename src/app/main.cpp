#include "bath/Form_Test.h"
#include "db/UiHelpers.h"
#include "lims/LimsConnectors.h"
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
#include <QUrl>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    installFontSubstitutes();

    AppContext ctx;
    ctx.setConfig(InstallConfig::load());
    ctx.ConnectionString = ctx.config().limsConnection();
    ctx.setConnector(makeLimsConnector());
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

    login.show();
    return QApplication::exec();
}
