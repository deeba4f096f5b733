/*
 * Builds a modal on-screen keyboard and collects what it types. Each key label carries a tag from
 * the table; clicks go through lbl_Key_Click, which types plain tags at the cursor, upper or lower
 * case by the CAPS label's tag, and hands tags holding "CMD" to Key_Command. The ENTER and CANCEL
 * keys, the Enter key and Escape all end in Close_Input, which fills Accepted and Result before
 * closing. An optional mask character hides typed text through a proxy style.
 */
#include "seams/ui/Form_KeyInput.h"

#include "seams/AppContext.h"
#include "seams/ui/UiHelpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QVBoxLayout>

namespace {

// A key's position in this table is its index everywhere: the object name, the lbl_Key position
// and the click argument. Tags containing CMD are commands; the rest are typed as text.
const char* const kTags[Form_KeyInput::kKeyCount] = {
    "`",        "1",          "2",          "3",         "4", "5", "6", "7",
    "8",        "9",          "0",          "+", // 0-11
    "Q",        "W",          "E",          "R",         "T", "Y", "U", "I",
    "O",        "P",          "CMD_DELETE", "-", // 12-23
    "A",        "S",          "D",          "F",         "G", "H", "J", "K",
    "L",        ":",          "'", // 24-34
    "Z",        "X",          "C",          "V",         "B", "N", "M", ",",
    ".",        "?",                                                                // 35-44
    "CMD_CAPS", "CMD_CANCEL", "CMD_ALT",    "CMD_SPACE", "(", ")", "@", "CMD_ENTER" // 45-52
};

// Rows of the keyboard as ranges of key indexes.
constexpr int kRows[][2] = {{0, 11}, {12, 23}, {24, 34}, {35, 44}, {45, 52}};

// Command tags get a short caption, e.g. CMD_DELETE shows DEL; any other tag is its own caption.
QString caption(const QString& tag) {
    if (tag == QLatin1String("CMD_DELETE"))
        return QStringLiteral("DEL");
    if (tag == QLatin1String("CMD_CAPS"))
        return QStringLiteral("CAPS");
    if (tag == QLatin1String("CMD_CANCEL"))
        return QStringLiteral("CANCEL");
    if (tag == QLatin1String("CMD_ALT"))
        return QStringLiteral("ALT");
    if (tag == QLatin1String("CMD_SPACE"))
        return QStringLiteral("SPACE");
    if (tag == QLatin1String("CMD_ENTER"))
        return QStringLiteral("ENTER");
    return tag;
}

// Draws the entry's masked characters with the caller's mask character.
class MaskStyle : public QProxyStyle {
public:
    explicit MaskStyle(QChar mask) : m_mask(mask) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return m_mask.unicode();
        // A delay of 0 masks each character at once instead of showing it briefly.
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QChar m_mask;
};

} // namespace

QString Form_KeyInput::keyTag(int index) {
    // Out-of-range indexes, negative or 53 and above, give an empty tag.
    return index >= 0 && index < kKeyCount ? QString::fromLatin1(kTags[index]) : QString();
}

Form_KeyInput::Form_KeyInput(AppContext& ctx, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("Form_KeyInput"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    setBackColour(this, ctx.palette().clr_Navy);

    lbl_Desc = new QLabel(this);
    lbl_Desc->setObjectName(QStringLiteral("lbl_Desc"));
    Set_Font(lbl_Desc, QString(), QStringLiteral("Arial Narrow"), 26, true,
             ctx.palette().clr_White);

    txt_Input = new QLineEdit(this);
    txt_Input->setObjectName(QStringLiteral("txt_Input"));
    QFont inputFont(QStringLiteral("Arial"), 30);
    inputFont.setBold(true);
    txt_Input->setFont(inputFont);
    txt_Input->setStyleSheet(
        QStringLiteral("background-color: rgb(74,74,74); color: rgb(0,255,0); border: none;"));
    // The dialog filters the entry's key events to catch Enter; see eventFilter.
    txt_Input->installEventFilter(this);

    lbl_CAPS = new ClickLabel(QStringLiteral("CAPS off"), this);
    lbl_CAPS->setObjectName(QStringLiteral("lbl_CAPS"));
    // The tag, not the caption, holds the caps state; lbl_Key_Click and Key_Command read only the
    // tag.
    lbl_CAPS->tag = QStringLiteral("OFF");
    Set_Font(lbl_CAPS, QString(), QStringLiteral("Arial"), 18, true, Rgb{0, 255, 0});

    auto* keys = new QVBoxLayout;
    for (const auto& row : kRows) {
        auto* line = new QHBoxLayout;
        // The rows cover 0 to 52 in order without gaps, so each key's lbl_Key position equals its
        // index i.
        for (int i = row[0]; i <= row[1]; ++i) {
            const QString tag = keyTag(i);
            auto* key = new ClickLabel(caption(tag), this);
            key->setObjectName(QStringLiteral("lbl_Key_%1").arg(i));
            key->tag = tag;
            key->setAlignment(Qt::AlignCenter);
            // The space key is wider and takes three shares of its row's stretch against one for
            // every other key.
            key->setMinimumSize(scaled(tag == QLatin1String("CMD_SPACE") ? 240 : 72), scaled(64));
            Set_Font(key, QString(), QStringLiteral("Arial"), 16, true, ctx.palette().clr_White);
            key->setStyleSheet(QStringLiteral("background: transparent; border: 2px solid "
                                              "rgb(130,190,247); border-radius: 6px;"));
            connect(key, &ClickLabel::clicked, this, [this, i] { lbl_Key_Click(i); });
            lbl_Key.append(key);
            line->addWidget(key, tag == QLatin1String("CMD_SPACE") ? 3 : 1);
        }
        keys->addLayout(line);
    }

    auto* head = new QHBoxLayout;
    head->addWidget(lbl_Desc, 1);
    head->addWidget(lbl_CAPS);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(scaled(20), scaled(20), scaled(20), scaled(20));
    layout->addLayout(head);
    layout->addWidget(txt_Input);
    layout->addLayout(keys);
    txt_Input->setFocus();
}

void Form_KeyInput::setMaskCharacter(const QString& mask) {
    if (mask.isEmpty()) {
        txt_Input->setEchoMode(QLineEdit::Normal);
        return;
    }
    // Only the first character of mask is used. The style is parented to the entry so it is
    // deleted with it.
    auto* style = new MaskStyle(mask.at(0));
    style->setParent(txt_Input);
    txt_Input->setStyle(style);
    txt_Input->setEchoMode(QLineEdit::Password);
}

void Form_KeyInput::typeText(const QString& text) {
    txt_Input->setFocus();
    // insert() puts the text at the cursor, replacing any selection.
    txt_Input->insert(text);
}

void Form_KeyInput::lbl_Key_Click(int index) {
    // Guards against indexes with no key, since lbl_Key_Click is public.
    if (index < 0 || index >= lbl_Key.size())
        return;
    const QString tag = lbl_Key.at(index)->tag;
    // A tag is a command if it contains CMD anywhere; plain tags are trimmed, then cased, so Q
    // types q unless the caps tag is ON, while punctuation stays as it is.
    if (!tag.contains(QLatin1String("CMD"))) {
        const QString text = tag.trimmed();
        typeText(lbl_CAPS->tag == QLatin1String("ON") ? text.toUpper() : text.toLower());
        return;
    }
    Key_Command(tag);
}

void Form_KeyInput::Key_Command(const QString& command) {
    const QString cmd = command.trimmed();
    if (cmd == QLatin1String("CMD_CANCEL")) {
        Close_Input(false);
    } else if (cmd == QLatin1String("CMD_DELETE")) {
        // del() removes the selection, or else the character after the cursor.
        txt_Input->del();
    } else if (cmd == QLatin1String("CMD_SPACE")) {
        typeText(QStringLiteral(" "));
    } else if (cmd == QLatin1String("CMD_ENTER")) {
        Close_Input(true);
    } else if (cmd == QLatin1String("CMD_CAPS")) {
        // Any tag other than OFF counts as on, so this toggle always switches to the other state.
        if (lbl_CAPS->tag != QLatin1String("OFF")) {
            lbl_CAPS->setText(QStringLiteral("CAPS Off"));
            lbl_CAPS->tag = QStringLiteral("OFF");
        } else {
            lbl_CAPS->setText(QStringLiteral("CAPS On"));
            lbl_CAPS->tag = QStringLiteral("ON");
        }
    }
    // Any other command (the ALT key) does nothing.
}

void Form_KeyInput::Close_Input(bool ok) {
    // Both fields are set before done() so they are ready when exec() returns.
    Accepted = ok;
    // Result is emptied on cancel so a caller never sees text from a cancelled entry.
    Result = ok ? txt_Input->text() : QString();
    hide();
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}

bool Form_KeyInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txt_Input) {
        if (event->type() == QEvent::KeyPress) {
            // The line edit would otherwise pass Enter on to the dialog's default handling.
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                return true;
        } else if (event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Auto-repeated releases are ignored so a held Enter closes the box once, on the real
            // release.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !key->isAutoRepeat()) {
                Key_Command(QStringLiteral("CMD_ENTER"));
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Form_KeyInput::keyPressEvent(QKeyEvent* event) {
    // Escape would close the dialog without going through Close_Input.
    if (event->key() == Qt::Key_Escape) {
        Close_Input(false);
        return;
    }
    QDialog::keyPressEvent(event);
}
