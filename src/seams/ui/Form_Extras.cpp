/*
 * Builds the modal toolbox: one styled button per entry of the tag table, plus Close. A pressed
 * action button stores its tag in Choice and accepts; Close rejects with Choice left empty. When
 * an idle callback is given it is switched off on construction and back on in the destructor, so
 * the timer stays off for the dialog object's whole life, however it closes.
 */
#include "seams/ui/Form_Extras.h"

#include "seams/AppContext.h"
#include "seams/ui/UiHelpers.h"

#include <QVBoxLayout>

namespace {
struct ToolboxButton {
    const char* caption;
    const char* tag;
};
// The ampersand marks each caption's mnemonic letter; the tag is what Choice receives. The
// declared bound ties the table's size to kButtons.
constexpr ToolboxButton kToolboxButtons[Form_Extras::kButtons] = {{"Run &Check", "CHECK"},
                                                                  {"Re&load Settings", "SETTINGS"},
                                                                  {"&Run Sample", "RUN"},
                                                                  {"C&HECKS", "CHECKS"}};
} // namespace

Form_Extras::Form_Extras(AppContext& ctx, std::function<void(bool)> setIdleTimer, QWidget* owner)
    : QDialog(owner), m_setIdleTimer(std::move(setIdleTimer)) {
    setObjectName(QStringLiteral("Form_Extras"));
    setWindowTitle(QStringLiteral("Toolbox"));
    setModal(true);
    Choice.clear();
    if (m_setIdleTimer)
        m_setIdleTimer(false);

    // Drawn like the bench's other windows: navy, gold-edged buttons with white captions.
    const Palette& p = ctx.palette();
    setBackColour(this, p.clr_Navy);
    // The arguments fill %1-%3 with white text, %4-%6 with the dark blue background and %7-%9 with
    // the gold border; a pressed button swaps to dark blue text on gold.
    setStyleSheet(QStringLiteral("QPushButton { color: rgb(%1,%2,%3); background: rgb(%4,%5,%6); "
                                 "border: 2px solid rgb(%7,%8,%9); border-radius: 6px; }"
                                 "QPushButton:pressed { color: rgb(%4,%5,%6); "
                                 "background: rgb(%7,%8,%9); }")
                      .arg(p.clr_White.r)
                      .arg(p.clr_White.g)
                      .arg(p.clr_White.b)
                      .arg(p.clr_DarkBlue.r)
                      .arg(p.clr_DarkBlue.g)
                      .arg(p.clr_DarkBlue.b)
                      .arg(p.clr_Gold.r)
                      .arg(p.clr_Gold.g)
                      .arg(p.clr_Gold.b));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(scaled(16), scaled(16), scaled(16), scaled(16));
    layout->setSpacing(scaled(10));
    for (int i = 0; i < kButtons; ++i) {
        auto* button = new QPushButton(QString::fromLatin1(kToolboxButtons[i].caption), this);
        button->setObjectName(QStringLiteral("cmd_Action_%1").arg(i));
        // The tag rides on a dynamic property so the click handler reads it back from the button
        // itself.
        button->setProperty("Tag", QString::fromLatin1(kToolboxButtons[i].tag));
        button->setMinimumSize(scaled(260), scaled(56));
        Set_Font(button, QString(), QStringLiteral("Arial"), 14, true, p.clr_White);
        connect(button, &QPushButton::clicked, this, [this, button] {
            Choice = button->property("Tag").toString();
            hide();
            done(QDialog::Accepted);
        });
        // cmd_Action keeps the buttons in table order, index i matching kToolboxButtons[i].
        cmd_Action[i] = button;
        layout->addWidget(button);
    }
    cmd_Close = new QPushButton(QStringLiteral("&Close"), this);
    cmd_Close->setObjectName(QStringLiteral("cmd_Close"));
    cmd_Close->setMinimumSize(scaled(260), scaled(56));
    Set_Font(cmd_Close, QString(), QStringLiteral("Arial"), 14, true, p.clr_White);
    // Close leaves Choice empty, which callers take as no action.
    connect(cmd_Close, &QPushButton::clicked, this, [this] {
        hide();
        done(QDialog::Rejected);
    });
    layout->addWidget(cmd_Close);
}

Form_Extras::~Form_Extras() {
    if (m_setIdleTimer)
        m_setIdleTimer(true);
}
