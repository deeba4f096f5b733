#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;

// Picks a stored counter report by its ISO code, so that a count can be simulated without the
// counter. Show it modally, then read Picked_Report: a report line, or "" when the technician
// cancelled or confirmed without a choice.
class Form_ISOCodes : public QDialog {
    Q_OBJECT
public:
    explicit Form_ISOCodes(QWidget* parent = nullptr);

    QString Picked_Report;

    QLabel* Label1 = nullptr;
    QComboBox* cbo_ISO = nullptr;
    QPushButton* cmd_Ok = nullptr;
    QPushButton* cmd_Cancel = nullptr;

private:
    void Form_Load();
    void cmd_Ok_Click();
    void cmd_Cancel_Click();
};
