#include "counter/ui/UiCountProgress.h"

#include "counter/CountProgress.h"
#include "seams/Palette.h"
#include "seams/ui/UiHelpers.h"

#include <QVBoxLayout>

UiCountProgress::UiCountProgress(const Palette& palette, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fra_Progress"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(2));

    lbl_countTime = new QLabel(this);
    lbl_countTime->setObjectName(QStringLiteral("lbl_countTime"));
    Set_Font(lbl_countTime, QString(), QStringLiteral("Arial"), 10, true, palette.clr_White);
    prg_Count = new QProgressBar(this);
    prg_Count->setObjectName(QStringLiteral("prg_Count"));
    prg_Count->setRange(0, 100);
    prg_Count->setTextVisible(false);
    prg_Count->setFixedHeight(scaled(14));
    const Rgb gold = palette.clr_Gold;
    prg_Count->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid white; background: rgb(41,46,53); }"
                       "QProgressBar::chunk { background: rgb(%1,%2,%3); }")
            .arg(gold.r)
            .arg(gold.g)
            .arg(gold.b));
    lbl_countNotice = new QLabel(this);
    lbl_countNotice->setObjectName(QStringLiteral("lbl_countNotice"));
    lbl_countNotice->setWordWrap(true);
    Set_Font(lbl_countNotice, QString(), QStringLiteral("Arial"), 10, true, gold);

    layout->addWidget(lbl_countTime);
    layout->addWidget(prg_Count);
    layout->addWidget(lbl_countNotice);
    layout->addStretch(1);
    hide();
}

void UiCountProgress::draw(const CountProgress& progress) {
    setVisible(progress.isRunning());
    lbl_countTime->setText(progress.elapsedText());
    prg_Count->setValue(progress.percent());
    lbl_countNotice->setText(progress.noticeText());
    lbl_countNotice->setVisible(progress.isNotAnswering());
}
