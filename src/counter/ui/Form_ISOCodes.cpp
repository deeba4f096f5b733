#include "counter/ui/Form_ISOCodes.h"

#include "counter/ReferenceReports.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

Form_ISOCodes::Form_ISOCodes(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("ISO Code"));
    setModal(true);
    Label1 = new QLabel(QStringLiteral("Select ISO Code"), this);
    cbo_ISO = new QComboBox(this);
    cmd_Ok = new QPushButton(QStringLiteral("OK"), this);
    cmd_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmd_Ok->setAutoDefault(false);
    cmd_Cancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmd_Ok);
    buttons->addWidget(cmd_Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(cbo_ISO);
    layout->addLayout(buttons);

    connect(cmd_Ok, &QPushButton::clicked, this, &Form_ISOCodes::cmd_Ok_Click);
    connect(cmd_Cancel, &QPushButton::clicked, this, &Form_ISOCodes::cmd_Cancel_Click);
    Form_Load();
}

void Form_ISOCodes::Form_Load() {
    Picked_Report.clear();
    cbo_ISO->clear();
    cbo_ISO->addItems(Iso_Code_List());
    cbo_ISO->setCurrentIndex(-1); // nothing chosen until the technician picks a code
}

void Form_ISOCodes::cmd_Ok_Click() {
    const int index = cbo_ISO->currentIndex();
    if (index < 0 || index >= Reference_Reports().size()) {
        cmd_Cancel_Click();
        return;
    }
    Picked_Report = Reference_Reports().at(index);
    accept();
}

void Form_ISOCodes::cmd_Cancel_Click() {
    Picked_Report.clear();
    reject();
}
