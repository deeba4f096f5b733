/*
 * Shared styling and sizing helpers for the windows: colour conversion, font and palette setup,
 * picture loading, font fallbacks, screen scaling, backgrounds and the standard touch target. They
 * keep no state. uiScale reads the primary screen on every call, so scaled follows whatever screen
 * is in use at that moment. makeTouchTarget builds on Set_Font and a style sheet, so every target
 * it makes gets the same font treatment and bordered look.
 */
#include "seams/ui/UiHelpers.h"

#include "seams/ui/UiClickLabel.h"

#include <QAbstractButton>
#include <QFont>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

QColor toQColor(Rgb colour) {
    return QColor(colour.r, colour.g, colour.b);
}

// The family and weight are always set, but the point size only when it is positive, so passing 0
// keeps the control's current size. The colour goes into the WindowText, ButtonText and Text
// roles, so labels, buttons and edits all show it.
void Set_Font(QWidget* control, const QString& caption, const QString& fontName, int fontSize,
              bool bold, Rgb foreColor) {
    if (!control)
        return;
    QFont font = control->font();
    font.setFamily(fontName);
    font.setBold(bold);
    if (fontSize > 0)
        font.setPointSize(fontSize);
    control->setFont(font);
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, toQColor(foreColor));
    palette.setColor(QPalette::ButtonText, toQColor(foreColor));
    palette.setColor(QPalette::Text, toQColor(foreColor));
    control->setPalette(palette);
    // An empty caption keeps the control's current text, so callers pass QString() to change only
    // the font and colour. Widgets other than the four kinds below ignore the caption.
    if (caption.isEmpty())
        return;
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(caption);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(caption);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(caption);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(caption);
}

// The reader picks the format from the file itself. A missing, unreadable or undecodable file
// yields a null image and returns before setPixmap.
void Load_Image(QLabel* control, const QString& path) {
    if (!control || path.isEmpty())
        return;
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return;
    control->setPixmap(QPixmap::fromImage(image));
}

// Each list gives fallbacks in order of preference. Qt tries them when the named family is not
// installed.
void installFontSubstitutes() {
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Arial Narrow"),
                               {QStringLiteral("Liberation Sans Narrow"),
                                QStringLiteral("DejaVu Sans Condensed"),
                                QStringLiteral("Liberation Sans")});
    QFont::insertSubstitutions(QStringLiteral("Eurostile"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    QFont::insertSubstitutions(QStringLiteral("verdana"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
}

double uiScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1.0;
    const QSize size = screen->availableGeometry().size();
    // Taking the smaller ratio keeps a design that fits 1280x1024 inside the screen both ways. For
    // example, 1920x1080 gives min(1.5, 1.0546875) = 1.0546875, and 640x480 gives 0.46875, which
    // is then clamped up to 0.5.
    const double scale = std::min(size.width() / 1280.0, size.height() / 1024.0);
    return std::clamp(scale, 0.5, 2.0);
}

int scaled(int designPixels) {
    // Adding 0.5 and then truncating rounds non-negative sizes to the nearest pixel. For example,
    // 80 design pixels at 1.0546875 is 84.375, plus 0.5 gives 84.875, so the result is 84.
    return int(designPixels * uiScale() + 0.5);
}

void setBackColour(QWidget* widget, Rgb colour) {
    if (!widget)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, toQColor(colour));
    palette.setColor(QPalette::Base, toQColor(colour));
    widget->setPalette(palette);
    // Without auto-fill, a plain widget does not paint its Window role, and the colour set above
    // would not show.
    widget->setAutoFillBackground(true);
}

ClickLabel* makeTouchTarget(QWidget* parent, const QString& name, const QString& caption,
                            Rgb textColour, Rgb borderColour, int fontSize, QSize minimumSize,
                            int radius) {
    auto* target = new ClickLabel(caption, parent);
    target->setObjectName(name);
    target->setAlignment(Qt::AlignCenter);
    if (minimumSize.isValid())
        target->setMinimumSize(minimumSize);
    // The caption is already set by the constructor, so Set_Font gets an empty one and applies
    // only the bold font and the text colour.
    Set_Font(target, QString(), QStringLiteral("Arial"), fontSize, true, textColour);
    // Only the border comes from the style sheet. The text colour was already set through the
    // palette.
    target->setStyleSheet(QStringLiteral("border: 2px solid rgb(%1,%2,%3); border-radius: %4px;")
                              .arg(borderColour.r)
                              .arg(borderColour.g)
                              .arg(borderColour.b)
                              .arg(radius));
    return target;
}
