/*
 * Exercises the on-screen keyboard form through its key labels, its command names and real key
 * presses. It covers the table of 53 tagged keys, the CAPS toggle and typing into txt_Input. It
 * also covers deletion at the caret and the Accepted/Result pair left by Enter, Cancel and the
 * physical Return key.
 */
#include "seams/ui/Form_KeyInput.h"
#include "support/TestContext.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Finds a key's position from the static keyTag table, so tests need not hard-code indexes; a tag
// no key carries gives -1.
int keyIndex(const QString& tag) {
    for (int i = 0; i < Form_KeyInput::kKeyCount; ++i)
        if (Form_KeyInput::keyTag(i) == tag)
            return i;
    return -1;
}

TEST(FormKeyInput, HasAllKeysWithTheirTags) {
    TestContext t;
    Form_KeyInput keys(t.ctx);
    ASSERT_EQ(keys.lbl_Key.size(), 53);
    EXPECT_EQ(keys.lbl_Key[0]->tag, "`");
    EXPECT_EQ(keys.lbl_Key[10]->tag, "0");
    EXPECT_EQ(keys.lbl_Key[22]->tag, "CMD_DELETE");
    EXPECT_EQ(keys.lbl_Key[34]->tag, "'");
    EXPECT_EQ(keys.lbl_Key[44]->tag, "?");
    EXPECT_EQ(keys.lbl_Key[47]->tag, "CMD_ALT");
    EXPECT_EQ(keys.lbl_Key[52]->tag, "CMD_ENTER");
    // Before any toggle the label reads "CAPS off" with tag OFF; after a toggle the tests expect
    // "CAPS On" and "CAPS Off", so both spellings are pinned.
    EXPECT_EQ(keys.lbl_CAPS->text(), "CAPS off");
    EXPECT_EQ(keys.lbl_CAPS->tag, "OFF");
}

TEST(FormKeyInput, CapsTogglesCaseAndPunctuationTypesItself) {
    TestContext t;
    Form_KeyInput keys(t.ctx);
    // Traced: A types a with caps off, CAPS on makes B upper and leaves ' unchanged, and CAPS
    // again turns it off. Then C types c, space, 7 and @ type themselves, and ALT adds nothing,
    // giving aB'c 7@.
    keys.lbl_Key_Click(keyIndex("A"));
    keys.lbl_Key[keyIndex("CMD_CAPS")]->click();
    EXPECT_EQ(keys.lbl_CAPS->text(), "CAPS On");
    keys.lbl_Key_Click(keyIndex("B"));
    keys.lbl_Key_Click(keyIndex("'"));
    keys.lbl_Key_Click(keyIndex("CMD_CAPS"));
    EXPECT_EQ(keys.lbl_CAPS->text(), "CAPS Off");
    keys.lbl_Key_Click(keyIndex("C"));
    keys.lbl_Key_Click(keyIndex("CMD_SPACE"));
    keys.lbl_Key_Click(keyIndex("7"));
    keys.lbl_Key_Click(keyIndex("@"));
    keys.lbl_Key_Click(keyIndex("CMD_ALT"));
    EXPECT_EQ(keys.txt_Input->text(), "aB'c 7@");
    keys.lbl_Key_Click(keyIndex("CMD_ENTER"));
    EXPECT_TRUE(keys.Accepted);
    EXPECT_EQ(keys.Result, "aB'c 7@");
}

TEST(FormKeyInput, DeleteRemovesTheCharacterAfterTheCaret) {
    TestContext t;
    Form_KeyInput keys(t.ctx);
    keys.txt_Input->setText("abcd");
    // From caret 1 in abcd the b goes; at caret 3, the end of acd, nothing follows and the text
    // stays.
    keys.txt_Input->setCursorPosition(1);
    keys.Key_Command("CMD_DELETE");
    EXPECT_EQ(keys.txt_Input->text(), "acd");
    keys.txt_Input->setCursorPosition(3);
    keys.Key_Command("CMD_DELETE");
    EXPECT_EQ(keys.txt_Input->text(), "acd");
}

TEST(FormKeyInput, CancelGivesEmptyResultEvenAfterTyping) {
    TestContext t;
    Form_KeyInput keys(t.ctx);
    keys.show();
    keys.lbl_Key_Click(keyIndex("Q"));
    // Cancel empties Result even though Q was already typed.
    keys.lbl_Key_Click(keyIndex("CMD_CANCEL"));
    EXPECT_FALSE(keys.Accepted);
    EXPECT_EQ(keys.Result, "");
    EXPECT_FALSE(keys.isVisible());
}

TEST(FormKeyInput, PhysicalEnterAcceptsAndMaskHidesTheText) {
    TestContext t;
    Form_KeyInput keys(t.ctx);
    // The mask switches the field to password echo, one * per character including the space;
    // Return on the field accepts like the Enter key.
    keys.setMaskCharacter("*");
    keys.show();
    QTest::keyClicks(keys.txt_Input, "pw 1");
    EXPECT_EQ(keys.txt_Input->echoMode(), QLineEdit::Password);
    EXPECT_EQ(keys.txt_Input->displayText(), "****");
    QTest::keyClick(keys.txt_Input, Qt::Key_Return);
    EXPECT_TRUE(keys.Accepted);
    EXPECT_EQ(keys.Result, "pw 1");
    EXPECT_FALSE(keys.isVisible());
}

} // namespace
