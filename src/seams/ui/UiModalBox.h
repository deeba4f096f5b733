#pragma once

#include <QDialog>

class AppContext;

// A modal touch box. While it is open the login state is "IDLE", so that the idle time-out does
// not hibernate the program behind an open question; closing puts the state back and counts as
// activity.
class ModalBox : public QDialog {
    Q_OBJECT
public:
    ModalBox(AppContext& ctx, QWidget* owner);
    ~ModalBox() override;

    QString Saved_State;

    void done(int result) override;

protected:
    AppContext& m_ctx;

private:
    void unload();
    bool m_unloaded = false;
};
