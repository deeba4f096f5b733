/*
 * Exercises the ISO code picker: it lists Iso_Code_List() with nothing selected, and Picked_Report
 * is set only when OK is clicked with a code chosen. Clicks go through QTest, either on a shown
 * form or from a zero-delay timer that fires inside exec()'s modal loop.
 */
#include "counter/ui/Form_ISOCodes.h"

#include "counter/ReferenceReports.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Collects the item texts in order, so the whole list compares at once.
QStringList comboItems(const QComboBox& combo) {
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

TEST(IsoCodePicker, OffersTheCodesWithNothingChosen) {
    Form_ISOCodes form;
    EXPECT_EQ(comboItems(*form.cbo_ISO), Iso_Code_List());
    EXPECT_EQ(form.cbo_ISO->currentIndex(), -1);
    EXPECT_EQ(form.Picked_Report, "");
}

TEST(IsoCodePicker, ConfirmingAChoiceReturnsItsReport) {
    Form_ISOCodes form;
    // The technician picks "16/11" while the dialog runs modally.
    QTimer::singleShot(0, &form, [&] {
        form.cbo_ISO->setCurrentIndex(form.cbo_ISO->findText("16/11"));
        QTest::mouseClick(form.cmd_Ok, Qt::LeftButton);
    });
    // exec() runs its own event loop, so the queued pick and click happen inside it, and the call
    // returns once OK closes the dialog.
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
    const QStringList fields = form.Picked_Report.split(',');
    ASSERT_EQ(fields.size(), 33);
    EXPECT_EQ(fields[31], "ISO Code: 16/11");
    EXPECT_EQ(fields[17], "10424");
    EXPECT_EQ(fields[18], "394");
    EXPECT_EQ(form.Picked_Report, Reference_Reports()[5]);
}

TEST(IsoCodePicker, NoChoiceOrCancelReturnsNothing) {
    struct Case {
        const char* name;
        int index;
        bool ok;
    };
    const Case cases[] = {{"OK without a choice", -1, true},
                          {"cancel after a choice", 3, false},
                          {"cancel without a choice", -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form_ISOCodes form;
        form.show();
        // Index -1 clears any selection.
        form.cbo_ISO->setCurrentIndex(c.index);
        QTest::mouseClick(c.ok ? form.cmd_Ok : form.cmd_Cancel, Qt::LeftButton);
        EXPECT_EQ(form.Picked_Report, "");
        EXPECT_FALSE(form.isVisible());
        // OK with no choice ends as rejected, just like Cancel.
        EXPECT_EQ(form.result(), QDialog::Rejected);
    }
}

} // namespace
