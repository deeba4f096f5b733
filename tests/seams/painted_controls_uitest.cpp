#include "seams/ui/UiHelpers.h"
#include "seams/ui/UiPaintedControls.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

struct CaptionCase {
    const char* text;
    const char* font;
    int size;
    bool coloured;
    bool border;
};

const CaptionCase kCaptions[] = {
    {"SHAKE", "Arial", 9, true, true},      {"1234", "Arial", 9, true, true},
    {"START", "Arial", 9, true, true},      {"NOT SAVED", "Arial", 9, true, true},
    {"16/14/11 ", "Arial", 9, true, false}, {"No Hist ", "Arial", 9, true, true},
    {"", "Arial", 9, false, false},         {"01100660 ", "verdana", 10, false, false},
};

// A caption looks and sizes as a label with the same text, font and style sheet did.
TEST(CaptionLabel, DrawsAndSizesAsAStyledLabel) {
    installFontSubstitutes();
    for (const CaptionCase& c : kCaptions) {
        SCOPED_TRACE(c.text);
        QLabel label;
        CaptionLabel caption;
        for (QWidget* w : {static_cast<QWidget*>(&label), static_cast<QWidget*>(&caption)})
            Set_Font(w, QString(), QString::fromLatin1(c.font), c.size, true, Rgb{255, 255, 255});
        label.setAlignment(Qt::AlignCenter);
        caption.setAlignment(Qt::AlignCenter);
        label.setText(QString::fromLatin1(c.text));
        caption.setText(QString::fromLatin1(c.text));
        if (c.coloured) {
            label.setStyleSheet(
                QStringLiteral("background: rgb(0,150,60); color: rgb(255,255,255);%1")
                    .arg(c.border ? QStringLiteral(" border: 2px solid black;") : QString()));
            caption.setColours(Rgb{0, 150, 60}, Rgb{255, 255, 255}, c.border);
        }
        label.ensurePolished();
        EXPECT_EQ(caption.sizeHint(), label.sizeHint());
        EXPECT_EQ(caption.minimumSizeHint(), label.minimumSizeHint());
        label.resize(120, 24);
        caption.resize(120, 24);
        EXPECT_EQ(caption.grab().toImage(), label.grab().toImage());
    }
}

// Counts the layout requests a parent receives.
struct LayoutRequests : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::LayoutRequest;
        return false;
    }
};

// A countdown's next second has the size of the last: the window is not laid out again. A
// text of another size is.
TEST(CaptionLabel, NewTextOfTheSameSizeAsksNoNewLayout) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* caption = new CaptionLabel(&window);
    Set_Font(caption, QString(), QStringLiteral("Arial"), 9, true, Rgb{255, 255, 255});
    layout->addWidget(caption);
    caption->setText(QStringLiteral("SHAKE"));
    window.show();
    QApplication::processEvents();
    LayoutRequests requests;
    window.installEventFilter(&requests);

    // The house fonts have digits of one width: seconds of the same number of digits measure
    // alike (a label says so).
    QLabel measure;
    measure.setFont(caption->font());
    measure.setText(QStringLiteral("59"));
    const QSize two = measure.sizeHint();
    measure.setText(QStringLiteral("58"));
    ASSERT_EQ(measure.sizeHint(), two);

    caption->setText(QStringLiteral("59"));
    QApplication::processEvents();
    requests.count = 0;
    const QSize before = caption->sizeHint();
    caption->setText(QStringLiteral("58"));
    QApplication::processEvents();
    EXPECT_EQ(requests.count, 0);
    EXPECT_EQ(caption->sizeHint(), before);
    EXPECT_EQ(caption->text(), "58");

    caption->setText(QStringLiteral("NOT SAVED"));
    QApplication::processEvents();
    EXPECT_NE(caption->sizeHint(), before);
    EXPECT_GE(requests.count, 1);
    EXPECT_GE(caption->width(), caption->sizeHint().width());
}

// A rounded frame looks as the style sheet's rounded border did, give or take a shade at a
// corner (antialiased arcs laid over one another in another order).
TEST(RoundedFrame, DrawsAsAStyledFrame) {
    for (const QSize size : {QSize(140, 130), QSize(97, 61), QSize(30, 20)}) {
        SCOPED_TRACE(size.width());
        QFrame styled;
        styled.setObjectName(QStringLiteral("cell"));
        styled.setStyleSheet(QStringLiteral(
            "QFrame#cell { border: 1px solid rgb(87,99,110); border-radius: 6px; }"));
        RoundedFrame painted(Rgb{87, 99, 110}, 6);
        styled.resize(size);
        painted.resize(size);
        const QImage want = styled.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage got = painted.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(got.size(), want.size());
        int off = 0;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x) {
                const QRgb a = want.pixel(x, y);
                const QRgb b = got.pixel(x, y);
                EXPECT_LE(std::abs(qGray(a) - qGray(b)), 2) << x << "," << y;
                off += a != b;
            }
        EXPECT_LE(off, 4);
        // The children sit where they sat inside the style sheet's border.
        styled.ensurePolished();
        EXPECT_EQ(painted.contentsRect(), styled.contentsRect());
    }
}

} // namespace
