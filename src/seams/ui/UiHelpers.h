#pragma once

#include "seams/Palette.h"

#include <QColor>
#include <QLabel>
#include <QString>

class QWidget;

QColor toQColor(Rgb colour);

// Gives a control the house font and colour, and its caption when one is given. Controls that
// have no caption or text colour are left as they are in that respect.
void Set_Font(QWidget* control, const QString& caption, const QString& fontName, int fontSize,
              bool bold, Rgb foreColor);

// Sets a picture from a file; a missing or unreadable file leaves the control as it was.
void Load_Image(QLabel* control, const QString& path);

// Maps the house font names to what the machine has (Liberation for Arial, DejaVu for the rest).
void installFontSubstitutes();

// Windows are designed for a 1280x1024 touch screen and scaled to the screen in use.
double uiScale();
int scaled(int designPixels);

class ClickLabel;

// A touch target: a click label with a coloured rounded border and the house font. Every
// window's buttons and answer areas are made here, so they look alike.
ClickLabel* makeTouchTarget(QWidget* parent, const QString& name, const QString& caption,
                            Rgb textColour, Rgb borderColour, int fontSize,
                            QSize minimumSize = QSize(), int radius = 6);

// Sets a background colour on a widget that paints its own background.
void setBackColour(QWidget* widget, Rgb colour);
