#pragma once

#include "shell/ui/UiClickLabel.h"
#include "shell/ui/UiModalBox.h"

// The alert box: one message and an OK target.
class Form_Alert : public ModalBox {
    Q_OBJECT
public:
    Form_Alert(AppContext& ctx, const QString& message, QWidget* owner = nullptr);

    QString Message;
    QLabel* lbl_message;
    ClickLabel* lbl_ok;
};
