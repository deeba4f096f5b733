#include "GifWriter.h"

#include <QHash>
#include <QList>

namespace {

void putWord(QByteArray& out, int value) {
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

// Packs LZW codes least significant bit first into 255-byte data sub-blocks.
class CodeWriter {
public:
    void write(int code, int bits) {
        m_bits |= quint32(code) << m_count;
        m_count += bits;
        while (m_count >= 8) {
            m_bytes.append(char(m_bits & 0xff));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    QByteArray finish() {
        if (m_count > 0)
            m_bytes.append(char(m_bits & 0xff));
        QByteArray blocks;
        for (qsizetype at = 0; at < m_bytes.size(); at += 255) {
            const QByteArray block = m_bytes.mid(at, 255);
            blocks.append(char(block.size()));
            blocks.append(block);
        }
        blocks.append('\0');
        return blocks;
    }

private:
    quint32 m_bits = 0;
    int m_count = 0;
    QByteArray m_bytes;
};

QByteArray lzw(const QList<quint8>& indices, int minCodeSize) {
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    CodeWriter writer;
    QHash<quint32, int> table;
    int codeSize = minCodeSize + 1;
    int nextCode = endCode + 1;
    writer.write(clearCode, codeSize);
    int prefix = indices.isEmpty() ? 0 : indices.first();
    for (qsizetype i = 1; i < indices.size(); ++i) {
        const quint8 k = indices.at(i);
        const quint32 key = (quint32(prefix) << 8) | k;
        const auto found = table.constFind(key);
        if (found != table.constEnd()) {
            prefix = *found;
            continue;
        }
        writer.write(prefix, codeSize);
        table.insert(key, nextCode);
        // The reader widens its codes once its table reaches the current width.
        if (nextCode >= (1 << codeSize) && codeSize < 12)
            ++codeSize;
        ++nextCode;
        if (nextCode >= 4095) {
            writer.write(clearCode, codeSize);
            table.clear();
            codeSize = minCodeSize + 1;
            nextCode = endCode + 1;
        }
        prefix = k;
    }
    writer.write(prefix, codeSize);
    writer.write(endCode, codeSize);
    return writer.finish();
}

} // namespace

QByteArray encodeGif(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();

    bool transparent = false;
    for (int y = 0; y < height && !transparent; ++y)
        for (int x = 0; x < width; ++x)
            if (qAlpha(image.pixel(x, y)) < 128) {
                transparent = true;
                break;
            }
    const int firstColour = transparent ? 1 : 0;

    // The palette: exact colours when they fit, otherwise ever coarser channels.
    QHash<QRgb, quint8> index;
    QList<QRgb> palette;
    int shift = 0;
    for (;; ++shift) {
        index.clear();
        palette = QList<QRgb>(firstColour, qRgb(0, 0, 0));
        bool fits = true;
        const QRgb mask =
            qRgb(0xff >> shift << shift, 0xff >> shift << shift, 0xff >> shift << shift);
        for (int y = 0; y < height && fits; ++y)
            for (int x = 0; x < width; ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) < 128)
                    continue;
                const QRgb colour = pixel & mask & 0xffffff;
                if (index.contains(colour))
                    continue;
                if (palette.size() == 256) {
                    fits = false;
                    break;
                }
                index.insert(colour, quint8(palette.size()));
                palette.append(colour);
            }
        if (fits)
            break;
    }
    const QRgb mask = qRgb(0xff >> shift << shift, 0xff >> shift << shift, 0xff >> shift << shift);

    int tableBits = 1;
    while ((1 << tableBits) < palette.size())
        ++tableBits;

    QList<quint8> pixels;
    pixels.reserve(qsizetype(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = image.pixel(x, y);
            pixels.append(qAlpha(pixel) < 128 ? 0 : index.value(pixel & mask & 0xffffff));
        }

    QByteArray out("GIF89a");
    putWord(out, width);
    putWord(out, height);
    out.append(char(0x80 | (7 << 4) | (tableBits - 1))); // global colour table follows
    out.append('\0');                                    // background colour index
    out.append('\0');                                    // pixel aspect ratio
    for (int i = 0; i < (1 << tableBits); ++i) {
        const QRgb colour = i < palette.size() ? palette.at(i) : qRgb(0, 0, 0);
        out.append(char(qRed(colour)));
        out.append(char(qGreen(colour)));
        out.append(char(qBlue(colour)));
    }
    if (transparent) {
        // Graphic control extension: colour 0 is transparent.
        out.append("\x21\xf9\x04\x01\x00\x00\x00\x00", 8);
    }
    out.append(char(0x2c));
    putWord(out, 0);
    putWord(out, 0);
    putWord(out, width);
    putWord(out, height);
    out.append('\0');
    const int minCodeSize = qMax(2, tableBits);
    out.append(char(minCodeSize));
    out.append(lzw(pixels, minCodeSize));
    out.append(char(0x3b));
    return out;
}
