#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// A sample count the LIMS has not confirmed: what its save sends, and where it was counted.
struct PendingCount {
    QString labNumber;
    // The bath position it was counted at, from 0 (-1 when unknown), and that position's rack.
    int position = -1;
    QString rackDesc;
    QString instrumentId;
    // The employee who counted it; the save is sent in their name.
    int empNum = 0;
    // The run of the particle-count test it was counted for (0: not known), so that a read-back
    // asks whether that run holds it.
    int runNo = 0;
    double volume = 0;
    // Counts of the 2, 5, 15, 25, 50, 100 and 200 um channels as the save sends them (a diluted
    // sample's already multiplied).
    std::array<double, 7> counts{};
    // The code string shown for the count.
    QString codeString;
    QDateTime countedAt;

    // The codes the LIMS gives the counts the save sends ("17/14/11"), to recognise this count
    // among what the LIMS holds; a channel it cannot code stays empty.
    QString sentCodes() const;

    bool operator==(const PendingCount&) const = default;
};

// What came of writing a pending count's file.
struct PendingStore {
    bool kept = false;
    QString why;
};

// The bench's pending counts, one small file each beside the count logs
// ("PC_Unsaved_<lab number>.txt"): written and synced to the disk before a count's save is
// sent, removed once the LIMS has confirmed it, so that a count is never lost to a broken link
// or a bench stopped in between. One file per count, each replaced whole by a rename, so a
// second process on the folder never reads half a count.
class PendingCounts {
public:
    // folder "" is the program's current folder, as for the count logs.
    explicit PendingCounts(QString folder) : m_folder(std::move(folder)) {}

    // The most a pending count's file may hold: far beyond any count (a 4,000-character rack
    // name takes 4 kB), small enough to read whole.
    static constexpr qint64 kMaxFileBytes = 1 << 20;

    // Writes the count's file and puts it on the disk, never through a link; false with why when
    // that failed.
    bool store(const PendingCount& count, QString* why = nullptr) const;
    // Removes the count's file; true when no file is left.
    bool remove(const QString& labNumber) const;
    // The pending counts of an instrument in the folder, oldest first. A file that cannot be
    // read is left where it is, and said in unreadable (when given).
    QList<PendingCount> load(const QString& instrumentId, QStringList* unreadable = nullptr) const;

    // The file of a lab number: "PC_Unsaved_<lab number>.txt" for a plain lab number (letters,
    // digits, "-", "_", at most 32), else "PC_Unsaved_~<digest>.txt"; "" for no lab number.
    QString path(const QString& labNumber) const;

    static QByteArray encode(const PendingCount& count);
    static std::optional<PendingCount> decode(const QByteArray& text);

private:
    QString m_folder;
};
