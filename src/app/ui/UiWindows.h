#pragma once

#include "bath/ui/Form_Checks.h"
#include "bath/ui/Form_Test.h"
#include "racks/ui/Form_Rack.h"
#include "session/ui/Form_Header.h"
#include "session/ui/Form_Login.h"

#include <QPointer>

class AppContext;
class BenchModels;

// The four working windows of the program, built and wired to one another in one place: the
// program, the screenshot tool and the tests all use this. The windows themselves know nothing
// of each other; what one does to another goes through signals connected here or through the
// core models.
struct Windows {
    explicit Windows(BenchModels& models);
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    AppContext& ctx;
    BenchModels& models;
    Form_Login login;
    Form_Header header;
    Form_Test test;
    Form_Rack rack;
    // The chart of the counter's check counts while it is open.
    QPointer<Form_Checks> checks;

    // Opens the chart of the last days' check counts over the test window (replacing the open
    // one).
    void showChecks();
};
