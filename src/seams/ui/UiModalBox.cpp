/*
 * ModalBox records the activity state and switches it to IDLE when built, then restores it and
 * counts activity when the box finishes or is destroyed, whichever comes first. m_unloaded makes
 * that restore-and-touch happen exactly once.
 */
#include "seams/ui/UiModalBox.h"

#include "seams/Activity.h"
#include "seams/AppContext.h"
#include "seams/ui/UiHelpers.h"

ModalBox::ModalBox(AppContext& ctx, QWidget* owner) : QDialog(owner), m_ctx(ctx) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    setBackColour(this, ctx.palette().clr_DarkBlue);
    Saved_State = ctx.activity().state();
    ctx.activity().setState(QStringLiteral("IDLE"));
}

ModalBox::~ModalBox() {
    unload();
}

// The base class closes the dialog first. The destructor's later call to unload then returns
// early.
void ModalBox::done(int result) {
    QDialog::done(result);
    unload();
}

void ModalBox::unload() {
    if (m_unloaded)
        return;
    m_unloaded = true;
    m_ctx.activity().setState(Saved_State);
    m_ctx.touch();
}
