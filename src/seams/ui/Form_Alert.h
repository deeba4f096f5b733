#pragma once

#include "seams/ui/UiClickLabel.h"
#include "seams/ui/UiModalBox.h"

// The alert box: one message and an OK target.
class Form_Alert : public ModalBox {
    Q_OBJECT
public:
    Form_Alert(AppContext& ctx, const QString& message, QWidget* owner = nullptr);

    QString Message;
    QLabel* lbl_message;
    ClickLabel* lbl_ok;
};
