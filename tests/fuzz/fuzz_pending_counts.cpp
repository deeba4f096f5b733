// The pending count files: any file content is read without harm, and what is read is what would
// be written again. A count decoded from the bytes encodes to a text that decodes to the same
// text once more (nothing is lost or changed on the way round), and loading the file from a
// folder finds that count or says the file unreadable, never both and never another one.
//
// Input: the file's bytes as they stand.

#include "FuzzSupport.h"

#include "bath/PendingCounts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<PendingCount> decoded = PendingCounts::decode(text);
    if (decoded) {
        const QByteArray once = PendingCounts::encode(*decoded);
        const std::optional<PendingCount> again = PendingCounts::decode(once);
        if (!again || PendingCounts::encode(*again) != once)
            __builtin_trap();
        (void)decoded->sentCodes();
    }

    // The same bytes as a file in the folder, under the name of the lab number it holds (or a
    // name of its own when it holds none).
    const QString dirPath = fuzz::scratchFolder()->path();
    const PendingCounts pending(dirPath);
    QString path = decoded ? pending.path(decoded->labNumber) : QString();
    const bool named = !path.isEmpty();
    if (!named)
        path = QDir(dirPath).filePath(QStringLiteral("PC_Unsaved_FUZZ.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(text);
    }
    QStringList unreadable;
    const QString instrument = decoded ? decoded->instrumentId : QStringLiteral("PC1");
    const QList<PendingCount> loaded = pending.load(instrument, &unreadable);
    QFile::remove(path);
    if (!decoded || !named) {
        // Nothing to find; a file that holds no count is said unreadable.
        if (!loaded.isEmpty() || (!decoded && unreadable.size() != 1))
            __builtin_trap();
    } else if (loaded.size() != 1 || !unreadable.isEmpty() ||
               PendingCounts::encode(loaded.first()) != PendingCounts::encode(*decoded)) {
        __builtin_trap();
    }
    return 0;
}
