/*
 * Two hand-painted widgets. CaptionLabel keeps its text, alignment and colours itself and caches a
 * size hint from measure. Text, alignment, border, font and style changes all pass through
 * remeasure, which asks the layout again only when the hint actually differs, while paintEvent
 * draws the background, border and text. RoundedFrame paints a one-pixel rounded outline and skips
 * the corner arcs when a repaint does not reach them.
 */
#include "seams/ui/UiPaintedControls.h"

#include "seams/ui/UiHelpers.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

namespace {
constexpr int kBorderWidth = 2;
}

CaptionLabel::CaptionLabel(QWidget* parent) : QWidget(parent) {
    // m_textSet is still false here, so the starting hint is one average character cell plus
    // margins.
    m_hint = measure(m_text);
}

QSize CaptionLabel::measure(const QString& text) const {
    // As a label measures plain text that does not wrap: the text's box without centring
    // (centring halves and rounds), plus the contents margins.
    const int flags = int(QStyle::visualAlignment(layoutDirection(), m_alignment)) &
                      ~(Qt::AlignVCenter | Qt::AlignHCenter);
    const QMargins margins = contentsMargins();
    // No word-wrap flag is passed, so the 2000-pixel box only bounds the measurement and never
    // breaks a line.
    const int width = 2000 - (margins.left() + margins.right());
    // Before its first text a label measures one average character.
    const QFontMetrics metrics = fontMetrics();
    const QRect box = m_textSet ? metrics.boundingRect(0, 0, width, 2000, flags, text)
                                : QRect(0, 0, metrics.averageCharWidth(), metrics.lineSpacing());
    // expandedTo keeps the hint at least as large as any minimum size set on the widget.
    return (box.size() + QSize(margins.left() + margins.right(), margins.top() + margins.bottom()))
        .expandedTo(minimumSize());
}

void CaptionLabel::remeasure() {
    const QSize hint = measure(m_text);
    // When the new text measures to the same box, for example a countdown stepping to a value of
    // equal width, the layout is left alone.
    if (hint == m_hint)
        return;
    m_hint = hint;
    updateGeometry();
}

QSize CaptionLabel::sizeHint() const {
    return m_hint;
}

QSize CaptionLabel::minimumSizeHint() const {
    return m_hint;
}

void CaptionLabel::setText(const QString& text) {
    // Setting an empty text on a fresh caption returns here, so m_textSet stays false and the hint
    // stays at one average character.
    if (text == m_text)
        return;
    m_text = text;
    m_textSet = true;
    remeasure();
    update();
}

void CaptionLabel::setAlignment(Qt::Alignment alignment) {
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    remeasure();
    update();
}

void CaptionLabel::setColours(Rgb back, Rgb text, bool border) {
    // The first call always proceeds because m_coloured starts false. Later calls with identical
    // colours and border skip the repaint.
    if (m_coloured && back == m_back && text == m_textColour && border == m_border)
        return;
    m_coloured = true;
    // A coloured caption covers itself: what lies behind it need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    m_back = back;
    m_textColour = text;
    if (border != m_border) {
        // The text keeps clear of the border.
        m_border = border;
        // With a border, 2 pixels of margin on each side grow the hint by 4 in each direction and
        // keep the drawn text inside contentsRect.
        const int margin = border ? kBorderWidth : 0;
        setContentsMargins(margin, margin, margin, margin);
        remeasure();
    }
    update();
}

void CaptionLabel::clearColours() {
    if (!m_coloured)
        return;
    m_coloured = false;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The margins go back to zero only if a border was on, since only then were they changed.
    if (m_border) {
        m_border = false;
        setContentsMargins(0, 0, 0, 0);
        remeasure();
    }
    update();
}

bool CaptionLabel::event(QEvent* event) {
    // A font or style change alters the text metrics, so the hint is recomputed before the base
    // class handles the event.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        remeasure();
    return QWidget::event(event);
}

void CaptionLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_coloured) {
        painter.fillRect(rect(), toQColor(m_back));
        if (m_border) {
            const QRect r = rect();
            const QColor black(0, 0, 0);
            // Four 2-pixel strips are painted along the edges. rect().bottom() is height - 1, so
            // for a height of 30 the bottom strip starts at row 28 and covers rows 28 and 29; the
            // right strip works the same way.
            painter.fillRect(QRect(r.left(), r.top(), r.width(), kBorderWidth), black);
            painter.fillRect(
                QRect(r.left(), r.bottom() - kBorderWidth + 1, r.width(), kBorderWidth), black);
            painter.fillRect(QRect(r.left(), r.top(), kBorderWidth, r.height()), black);
            painter.fillRect(QRect(r.right() - kBorderWidth + 1, r.top(), kBorderWidth, r.height()),
                             black);
        }
    }
    // With no text, the background and border are still painted.
    if (m_text.isEmpty())
        return;
    QPalette colours = palette();
    if (m_coloured)
        colours.setColor(QPalette::WindowText, toQColor(m_textColour));
    const int flags =
        int(QStyle::visualAlignment(layoutDirection(), m_alignment)) |
        (m_text.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    style()->drawItemText(&painter, contentsRect(), flags, colours, isEnabled(), m_text,
                          QPalette::WindowText);
}

void CaptionLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A click counts only if the left button is released inside the widget, so dragging off the
    // caption cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

RoundedFrame::RoundedFrame(Rgb border, int radius, QWidget* parent)
    : QFrame(parent), m_border(border), m_radius(radius) {
    // Children keep clear of the border.
    setContentsMargins(1, 1, 1, 1);
}

void RoundedFrame::paintEvent(QPaintEvent* event) {
    // Straight sides, then each corner as two antialiased eighths of a circle, side by side, as
    // a style sheet's rounded border is drawn (the same pixels, give or take a shade).
    QPainter painter(this);
    const QColor colour = toQColor(m_border);
    const int r = m_radius;
    const int w = width();
    const int h = height();
    // Each straight side stops r pixels short of both corners. With w = 100 and r = 6, the top
    // side covers x = 6 through 93.
    painter.fillRect(QRect(r, 0, w - 2 * r, 1), colour);
    painter.fillRect(QRect(r, h - 1, w - 2 * r, 1), colour);
    painter.fillRect(QRect(0, r, 1, h - 2 * r), colour);
    painter.fillRect(QRect(w - 1, r, 1, h - 2 * r), colour);
    // A child repainted inside the frame (a countdown) repaints this frame behind it: the
    // corners only when they are in the way.
    const int corner = r + 1;
    const QRegion& dirty = event->region();
    if (!dirty.intersects(QRect(0, 0, corner, corner)) &&
        !dirty.intersects(QRect(w - corner, 0, corner, corner)) &&
        !dirty.intersects(QRect(0, h - corner, corner, corner)) &&
        !dirty.intersects(QRect(w - corner, h - corner, corner, corner)))
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1));
    // The arc box is 2r - 1 pixels across, set at half-pixel offsets so the one-pixel pen falls on
    // pixel centres. For r = 6 that is an 11-pixel box.
    const qreal d = 2 * r - 1;
    const QRectF topLeft(0.5, 0.5, d, d);
    const QRectF topRight(w - 0.5 - d, 0.5, d, d);
    const QRectF bottomLeft(0.5, h - 0.5 - d, d, d);
    const QRectF bottomRight(w - 0.5 - d, h - 0.5 - d, d, d);
    // Qt measures angles in sixteenths of a degree counterclockwise from three o'clock, so eighth
    // is 45°. Each corner is two 45° arcs meeting at its diagonal: top right spans 0–90°, top left
    // 90–180°, bottom left 180–270° and bottom right 270–360°.
    const int eighth = 45 * 16;
    painter.drawArc(topRight, 1 * eighth, -eighth);
    painter.drawArc(bottomRight, 7 * eighth, eighth);
    painter.drawArc(topLeft, 3 * eighth, -eighth);
    painter.drawArc(topRight, 1 * eighth, eighth);
    painter.drawArc(bottomRight, 7 * eighth, -eighth);
    painter.drawArc(bottomLeft, 5 * eighth, eighth);
    painter.drawArc(bottomLeft, 5 * eighth, -eighth);
    painter.drawArc(topLeft, 3 * eighth, eighth);
}
