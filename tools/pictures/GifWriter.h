#pragma once

#include <QByteArray>
#include <QImage>

// Encodes an image as a GIF89a file (Qt reads GIF but has no writer). Pixels less than half
// opaque become the transparent colour; when the image has more colours than a GIF palette holds,
// the colour channels are coarsened step by step until they fit.
QByteArray encodeGif(const QImage& image);
