#include "app/ui/UiWindows.h"

#include "app/BenchModels.h"
#include "racks/RackSession.h"
#include "seams/AppContext.h"
#include "seams/ui/UiHelpers.h"
#include "session/LoginSession.h"

#include <QObject>
#include <QWindow>
#include <algorithm>

Windows::Windows(BenchModels& benchModels)
    : ctx(benchModels.context()), models(benchModels),
      login(ctx, models.login(), models.employee()),
      header(ctx, models.employee(), models.rack(), models.station()),
      test(ctx, models.bench(), models.rackSession(), models.rack(), models.prtCount()),
      rack(ctx, models.rackSession(), models.rack(), models.employee()) {
    login.setWorkingWindows({&test, &header, &rack});
    QObject::connect(&login, &Form_Login::userChanged, &header, &Form_Header::showUser);
    QObject::connect(&login, &Form_Login::workingWindowsShown, &test, &Form_Test::reActivate);
    QObject::connect(&login, &Form_Login::hibernating, &test, &Form_Test::Hibernate);
    QObject::connect(&header, &Form_Header::logOutRequested, &login, &Form_Login::showSplash);
    QObject::connect(&header, &Form_Header::runRequested, &test, [this](const QString& task) {
        test.bench.run.Current_Task = task;
        test.Run_Sample(-1);
    });
    QObject::connect(&header, &Form_Header::checksRequested, &test, [this] { showChecks(); });
    QObject::connect(&test, &Form_Test::checkNoticesChanged, &header,
                     &Form_Header::setCheckNotices);
    QObject::connect(&login, &Form_Login::hibernating, &test, [this] {
        if (checks)
            checks->close();
    });
    ctx.setStatusListener([this](const QString& text) {
        header.lbl_Status->setText(text);
        header.lbl_Status->hide();
    });
}

Windows::~Windows() {
    ctx.setStatusListener(nullptr);
    delete checks.data();
}

void Windows::showChecks() {
    if (checks)
        checks->close();
    const QDateTime now = ctx.now();
    const QDateTime to(now.date().addDays(1), QTime(0, 0));
    const QDateTime from = to.addDays(-kCheckChartDays);
    // Read off the interface thread: a log folder that does not answer shows no chart.
    const std::optional<CheckOverview> overview = test.bench.readCheckOverview(from, to);
    if (!overview)
        return;
    checks = new Form_Checks(ctx, *overview, &test);
    // Over the test window, never over the header: LOG OUT and TOOLS stay within reach while
    // the chart is open.
    const QRect area = test.frameGeometry();
    const int top = std::max(area.top(), header.frameGeometry().bottom() + 1);
    const QRect place(area.left(), top, area.width(),
                      std::max(scaled(400), area.bottom() + 1 - top));
    // The chart has a frame of its own (the test window may have none): the frame fills the place.
    checks->winId();
    const QMargins frame =
        checks->windowHandle() ? checks->windowHandle()->frameMargins() : QMargins();
    checks->resize(place.size().shrunkBy(frame));
    checks->move(place.topLeft());
    checks->show();
    checks->raise();
}
