// The button pictures drawn at build time, and the GIF writer behind them.
#include "GifWriter.h"
#include "db/BenchPictures.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QSet>
#include <gtest/gtest.h>

namespace {

QImage decodeGif(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

bool near(QRgb a, QRgb b, int tolerance) {
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

TEST(BenchPictures, EveryPictureTheWindowsLoadIsDrawnAtBuildTime) {
    const QDir folder(QStringLiteral(ORVANE_BINARY_DIR "/pictures"));
    QSet<QString> names;
    for (const BenchPicture& picture : benchPictures()) {
        SCOPED_TRACE(picture.file.toStdString());
        names.insert(picture.file);
        QImageReader reader(folder.filePath(picture.file));
        // The content is what the name says (the windows' reader goes by the name first).
        EXPECT_EQ(reader.format(), picture.transparent ? QByteArray("gif") : QByteArray("jpeg"));
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(picture.width, picture.height));
        // Inside the border, left of any word: the button's fill.
        const QRgb fill = image.pixel(7, picture.height / 2);
        EXPECT_TRUE(near(fill, 0xff000000 | picture.fill, picture.transparent ? 0 : 12))
            << std::hex << fill;
        // The corner lies outside the rounded button: see-through, or the window colour.
        const QRgb corner = image.pixel(0, 0);
        if (picture.transparent)
            EXPECT_EQ(qAlpha(corner), 0);
        else
            EXPECT_TRUE(near(corner, 0xff292e35, 12)) << std::hex << corner;
    }
    EXPECT_EQ(names.size(), benchPictures().size()); // no name twice
    // The names the windows build from states and priorities.
    for (const char* name :
         {"bttn_bath_idle.gif", "bttn_bath_normal.gif", "bttn_bath_retest.gif",
          "bttn_bath_ready.gif", "bttn_bath_unsaved.gif", "bttn_save_idle.jpg", "bttn_save_on.jpg",
          "bttn_RUSH_on.gif", "bttn_CRITICAL_off.gif", "cs_s_ready.jpg", "cs_p_done.jpg"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
}

TEST(GifWriter, KeepsEveryPixelOfAFewColoursAndTheTransparency) {
    QImage image(37, 21, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                           (x + y) % 5 == 0 ? qRgba(0, 0, 0, 0)
                           : x < 18         ? qRgba(200, 10, 30, 255 - y)
                                            : qRgba(x % 4 * 60, y % 3 * 100, 99, 255));
    const QImage back = decodeGif(encodeGif(image));
    ASSERT_EQ(back.size(), image.size());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb want = image.pixel(x, y);
            const QRgb got = back.pixel(x, y);
            if (qAlpha(want) < 128) {
                ASSERT_EQ(qAlpha(got), 0) << x << "," << y;
            } else {
                ASSERT_EQ(qAlpha(got), 255) << x << "," << y;
                ASSERT_EQ(got & 0xffffff, want & 0xffffff) << x << "," << y;
            }
        }
}

TEST(GifWriter, CoarsensManyColoursAndRestartsItsCodeTable) {
    // Noise in many colours: more than a palette holds, and long enough that the LZW table
    // fills and is cleared several times.
    QImage image(300, 200, QImage::Format_RGB32);
    QRandomGenerator random(4406);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(random.bounded(256), random.bounded(256), x % 256));
    const QByteArray gif = encodeGif(image);
    EXPECT_TRUE(gif.startsWith("GIF89a"));
    EXPECT_TRUE(gif.endsWith(';'));
    const QImage back = decodeGif(gif);
    ASSERT_EQ(back.size(), image.size());
    int worst = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb a = image.pixel(x, y);
            const QRgb b = back.pixel(x, y);
            worst = qMax(worst, qMax(qAbs(qRed(a) - qRed(b)),
                                     qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b)))));
        }
    // Three bits kept per channel fit 512 colours no more; coarser than that is a fault.
    EXPECT_LT(worst, 64);
    EXPECT_GT(worst, 0); // the noise could not keep its exact colours
}

} // namespace
