/*
 * Declares the yes/no box; callers read Answer after its modal loop ends.
 */
#pragma once

#include "seams/ui/UiClickLabel.h"
#include "seams/ui/UiModalBox.h"

// The yes/no question. Answer: 6 yes, 7 no, 2 closed without an answer.
class Form_AlertYesNo : public ModalBox {
    Q_OBJECT
public:
    // alignment picks the message's side (1 right, 2 centre, else left); fontSize 0 means 14
    // points.
    Form_AlertYesNo(AppContext& ctx, const QString& message, int alignment = 0, int fontSize = 0,
                    QWidget* owner = nullptr);

    int Answer = 2;
    QString Message;
    int Msg_Alignment = 0;
    int Msg_FontSize = 0;

    QLabel* lbl_message;
    ClickLabel* lbl_Yes;
    ClickLabel* lbl_no;
    ClickLabel* lbl_exit;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void answer(int value);
};
