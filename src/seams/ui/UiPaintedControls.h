#pragma once

#include "seams/Palette.h"

#include <QFrame>
#include <QString>
#include <QWidget>

class QMouseEvent;

// A one-line caption that changes often (a countdown, a state word), on a coloured background
// with an optional 2-pixel black border; a touch target like ClickLabel. It sizes itself as a
// label with the same text, margins and font would, but a new text re-lays out the window only
// when that size changes: a label asks its layout again on every new text, and restyling it
// through a style sheet re-polishes it on every change.
class CaptionLabel : public QWidget {
    Q_OBJECT
public:
    explicit CaptionLabel(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setAlignment(Qt::Alignment alignment);

    // Background, text colour and border; a change repaints the caption once.
    void setColours(Rgb back, Rgb text, bool border);
    // Back to a plain caption: no background, no border, the palette's text colour.
    void clearColours();

    bool hasColours() const { return m_coloured; }
    Rgb back() const { return m_back; }
    Rgb textColour() const { return m_textColour; }
    bool hasBorder() const { return m_border; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The control's tag, as the windows use it.
    QString tag;

    void click() { emit clicked(); }

signals:
    void clicked();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QSize measure(const QString& text) const;
    void remeasure();

    QString m_text;
    bool m_textSet = false;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QSize m_hint;
    bool m_coloured = false;
    Rgb m_back;
    Rgb m_textColour;
    bool m_border = false;
};

// A frame with a rounded border of one pixel, painted directly rather than by a style sheet (a
// style sheet on a frame makes every child inside it go through the style-sheet style).
class RoundedFrame : public QFrame {
public:
    RoundedFrame(Rgb border, int radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Rgb m_border;
    int m_radius;
};
