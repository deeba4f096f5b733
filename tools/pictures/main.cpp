// orvane-pictures: draws the bench's button pictures into a folder. Run at build time, so a
// bench needs no image program; it draws offscreen and needs no display.
//
//   orvane-pictures FOLDER

#include "GifWriter.h"
#include "db/BenchPictures.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QTextStream>

namespace {

// The window colour behind the opaque (JPEG) pictures.
constexpr QRgb kBackground = 0xff292e35;

QImage drawPicture(const BenchPicture& picture) {
    QImage image(picture.width, picture.height, QImage::Format_ARGB32);
    image.fill(picture.transparent ? QColor(Qt::transparent) : QColor::fromRgb(kBackground));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QPen(QColor::fromRgb(picture.border), 3));
    painter.setBrush(QColor::fromRgb(picture.fill));
    painter.drawRoundedRect(QRectF(2, 2, picture.width - 5, picture.height - 5), 10, 10);
    if (!picture.text.isEmpty()) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(15);
        painter.setFont(font);
        painter.setPen(QColor::fromRgb(picture.textColour));
        painter.drawText(image.rect(), Qt::AlignCenter, picture.text);
    }
    painter.end();
    return image;
}

bool writePicture(const QString& path, const BenchPicture& picture) {
    const QImage image = drawPicture(picture);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (picture.file.endsWith(QLatin1String(".gif"))) {
        file.write(encodeGif(image));
    } else if (!image.convertToFormat(QImage::Format_RGB32).save(&file, "JPG", 92)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

int main(int argc, char** argv) {
    // Drawing text needs a GUI application, but never a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
        err << "usage: orvane-pictures FOLDER\n";
        return 2;
    }
    const QDir folder(args.first());
    if (!QDir().mkpath(folder.path())) {
        err << "orvane-pictures: cannot create " << folder.path() << "\n";
        return 1;
    }
    for (const BenchPicture& picture : benchPictures()) {
        if (!writePicture(folder.filePath(picture.file), picture)) {
            err << "orvane-pictures: cannot write " << folder.filePath(picture.file) << "\n";
            return 1;
        }
    }
    QTextStream(stdout) << benchPictures().size() << " pictures written to " << folder.path()
                        << "\n";
    return 0;
}
