/*
 * Builds the login, header, test and rack windows and wires them together. The login drives the
 * header's user line and the test window's reactivation and hibernation. The header's requests
 * lead to log-out, a run with no bath position (-1) and the checks chart. The checks window is
 * owned here: it is replaced on each showChecks, closed on hibernation and deleted on destruction.
 */
#include "session/ui/UiWindows.h"

#include "seams/AppContext.h"

#include <QObject>

Windows::Windows(AppContext& context)
    : ctx(context), login(ctx), header(ctx), test(ctx), rack(ctx) {
    login.setWorkingWindows({&test, &header, &rack});
    QObject::connect(&login, &Form_Login::userChanged, &header, &Form_Header::showUser);
    QObject::connect(&login, &Form_Login::workingWindowsShown, &test, &Form_Test::reActivate);
    QObject::connect(&login, &Form_Login::hibernating, &test, &Form_Test::Hibernate);
    QObject::connect(&header, &Form_Header::logOutRequested, &login, &Form_Login::showSplash);
    QObject::connect(&header, &Form_Header::runRequested, &test, [this] { test.Run_Sample(-1); });
    QObject::connect(&header, &Form_Header::checksRequested, &test, [this] { showChecks(); });
    QObject::connect(&test, &Form_Test::checkNoticesChanged, &header,
                     &Form_Header::setCheckNotices);
    QObject::connect(&login, &Form_Login::hibernating, &test, [this] {
        if (checks)
            checks->close();
    });
    ctx.onStatusTextChanged = [this](const QString& text) {
        header.lbl_Status->setText(text);
        header.lbl_Status->hide();
    };
}

Windows::~Windows() {
    // Cleared first so that a status change during teardown does not reach the header.
    ctx.onStatusTextChanged = nullptr;
    delete checks.data();
}

void Windows::showChecks() {
    if (checks)
        checks->close();
    const QDateTime now = ctx.now();
    // The range ends at the next midnight, so today is included; at 14:00 on the 10th, to is the
    // 11th at 00:00.
    const QDateTime to(now.date().addDays(1), QTime(0, 0));
    const QDateTime from = to.addDays(-kCheckChartDays);
    checks = new Form_Checks(ctx, checkOverview(test.bench.logFolder, test.bench.pc, from, to, now),
                             &test);
    checks->show();
    checks->raise();
}
