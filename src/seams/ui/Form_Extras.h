#pragma once

#include <QDialog>
#include <QPushButton>
#include <functional>

class AppContext;

// The toolbox of extra actions. Choice is the tag of the button pressed, "" when closed.
class Form_Extras : public QDialog {
    Q_OBJECT
public:
    // setIdleTimer switches the login window's idle timer (off while the toolbox is open).
    Form_Extras(AppContext& ctx, std::function<void(bool)> setIdleTimer, QWidget* owner = nullptr);
    ~Form_Extras() override;

    static constexpr int kButtons = 4;
    QString Choice;
    QPushButton* cmd_Action[kButtons];
    QPushButton* cmd_Close;

private:
    std::function<void(bool)> m_setIdleTimer;
};
