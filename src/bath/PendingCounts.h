#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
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

// The bench's pending counts, one small file each beside the count logs
// ("PC_Unsaved_<lab number>.txt"): written and synced to the disk before a count's save is
// sent, removed once the LIMS has confirmed it, so that a count is never lost to a broken link
// or a bench stopped in between. One file per count, each replaced whole by a rename, so a
// second process on the folder never reads half a count.
class PendingCounts {
public:
    // folder "" is the program's current folder, as for the count logs.
    explicit PendingCounts(QString folder) : m_folder(std::move(folder)) {}

    // Writes the count's file and puts it on the disk; false when that failed (or the lab number
    // is not one a file may be named after).
    bool store(const PendingCount& count) const;
    // Removes the count's file; true when no file is left.
    bool remove(const QString& labNumber) const;
    // The pending counts of an instrument in the folder, oldest first. A file that cannot be
    // read is left where it is.
    QList<PendingCount> load(const QString& instrumentId) const;

    // The file of a lab number, or "" when the lab number does not fit the narrow pattern that
    // file names are made of.
    QString path(const QString& labNumber) const;

    static QByteArray encode(const PendingCount& count);
    static std::optional<PendingCount> decode(const QByteArray& text);

private:
    QString m_folder;
};
