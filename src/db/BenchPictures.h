#pragma once

#include <QList>
#include <QString>

// One button picture of the bench: a rounded button with a border and a word. The windows load
// them by file name from the picture folder; a missing one leaves its button as text.
struct BenchPicture {
    QString file;
    int width = 0;
    int height = 0;
    quint32 fill = 0; // 0xRRGGBB
    quint32 border = 0;
    QString text;
    quint32 textColour = 0;
    // GIF pictures have a transparent background; JPEG ones sit on the window colour.
    bool transparent = false;
};

// Every picture the windows load, with how it is drawn.
const QList<BenchPicture>& benchPictures();
