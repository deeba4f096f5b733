#pragma once

#include "seams/ui/UiClickLabel.h"

#include <QDialog>
#include <QLineEdit>
#include <QVector>

class AppContext;

// The modal touch keyboard. After it closes, Accepted tells whether Enter was pressed and
// Result holds what was typed ("" when cancelled).
class Form_KeyInput : public QDialog {
    Q_OBJECT
public:
    static constexpr int kKeyCount = 53;

    explicit Form_KeyInput(AppContext& ctx, QWidget* owner = nullptr);

    // Shows typed characters as this character (passwords); empty shows them as typed.
    void setMaskCharacter(const QString& mask);

    bool Accepted = false;
    QString Result;

    QLabel* lbl_Desc;
    QLineEdit* txt_Input;
    ClickLabel* lbl_CAPS;
    QVector<ClickLabel*> lbl_Key;

    void lbl_Key_Click(int index);
    void Key_Command(const QString& command);
    void Close_Input(bool ok);

    static QString keyTag(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void typeText(const QString& text);
};
