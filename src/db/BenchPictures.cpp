#include "db/BenchPictures.h"

namespace {

constexpr quint32 kIdleFill = 0x2c3d4d;
constexpr quint32 kIdleBorder = 0x57636e;
constexpr quint32 kIdleText = 0x82bef7;
constexpr quint32 kDarkBlue = 0x17314a;
constexpr quint32 kWhite = 0xffffff;
constexpr quint32 kGreen = 0x41cb51;
constexpr quint32 kYellow = 0xf9fe65;
constexpr quint32 kRed = 0xc8102e;

QList<BenchPicture> makePictures() {
    QList<BenchPicture> list;
    const auto gif = [&list](const char* file, int w, int h, quint32 fill, quint32 border,
                             const char* text, quint32 textColour) {
        list.append({QString::fromLatin1(file), w, h, fill, border, QString::fromLatin1(text),
                     textColour, true});
    };
    const auto jpg = [&list](const char* file, int w, int h, quint32 fill, quint32 border,
                             const char* text, quint32 textColour) {
        list.append({QString::fromLatin1(file), w, h, fill, border, QString::fromLatin1(text),
                     textColour, false});
    };
    // Bath positions: free, occupied (normal, retest), ready to count, and holding a count the
    // LIMS has not confirmed.
    gif("bttn_bath_idle.gif", 100, 34, kIdleFill, kIdleBorder, "FREE", kIdleText);
    gif("bttn_bath_normal.gif", 100, 34, kDarkBlue, kGreen, "IN BATH", kWhite);
    gif("bttn_bath_retest.gif", 100, 34, kDarkBlue, kYellow, "RETEST", kYellow);
    gif("bttn_bath_ready.gif", 100, 34, 0x009a3c, kWhite, "READY", kWhite);
    gif("bttn_bath_unsaved.gif", 100, 34, kRed, kWhite, "UNSAVED", kWhite);
    // Save button.
    jpg("bttn_save_idle.jpg", 110, 44, kIdleFill, kIdleBorder, "SAVE", kIdleText);
    jpg("bttn_save_on.jpg", 110, 44, 0xe9b019, kWhite, "SAVE", kDarkBlue);
    // Priority filter buttons.
    const struct {
        const char* off;
        const char* on;
        const char* word;
        quint32 colour;
    } priorities[] = {{"bttn_RETEST_off.gif", "bttn_RETEST_on.gif", "RETEST", kYellow},
                      {"bttn_RUSH_off.gif", "bttn_RUSH_on.gif", "RUSH", 0xfa4fb0},
                      {"bttn_URGENT_off.gif", "bttn_URGENT_on.gif", "URGENT", 0xe60000},
                      {"bttn_CRITICAL_off.gif", "bttn_CRITICAL_on.gif", "CRITICAL", 0xffa500}};
    for (const auto& p : priorities) {
        gif(p.off, 110, 44, kIdleFill, p.colour, p.word, kWhite);
        gif(p.on, 110, 44, p.colour, kWhite, p.word, kDarkBlue);
    }
    // Screening status of a rack tile: screen, water, picture.
    for (const char* kind : {"cs_s", "cs_w", "cs_p"}) {
        const QByteArray base(kind);
        jpg(base + "_ready.jpg", 28, 28, kIdleFill, kIdleText, "", kWhite);
        jpg(base + "_done.jpg", 28, 28, kGreen, kWhite, "", kWhite);
    }
    return list;
}

} // namespace

const QList<BenchPicture>& benchPictures() {
    static const QList<BenchPicture> pictures = makePictures();
    return pictures;
}
