/*
 * Keeps each count the LIMS has not confirmed in its own small text file, named from its lab
 * number, in the count-log folder, and reads those files back. encode writes a PendingCount as
 * "key=value" lines, and decode turns such text back into a count, refusing text that lacks a
 * usable lab, position, employee, volume or all seven counts. store writes the encoded bytes
 * through replaceFileDurably, and remove deletes the file and then syncs its folder. load lists
 * every file matching the prefix and suffix and decodes each one. It drops a file whose name is
 * not the one path gives for the lab number inside, and returns the given instrument's counts
 * sorted by counted time.
 */
#include "bath/PendingCounts.h"

#include "bath/CountLogs.h"
#include "db/DebugLog.h"
#include "db/FileSync.h"
#include "db/SafeFiles.h"
#include "db/SqlText.h"
#include "iso/IsoCoding.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>

namespace {

// The prefix and suffix are shared by path, which builds names, and load, which lists them, so the
// two always agree on what a pending file is.
const QLatin1String kPrefix("PC_Unsaved_");
const QLatin1String kSuffix(".txt");

// True only for 1 to 32 ASCII letters, digits, "_" or "-": "01100601" fits, while "AB 12" (a
// space) and any 33-character number do not.
bool fitsFileName(const QString& labNumber) {
    // Anchored whole: "$" alone would let a final line end through.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z_-]{1,32}")));
    // The match runs against the whole string, so text with a trailing line end or extra
    // characters after a valid run is refused.
    return pattern.match(labNumber).hasMatch();
}

// The name of a lab number's file: the lab number itself when it is a plain name, else a digest
// of it ("~" is never in a plain one); the file holds the lab number either way.
QString fileNamePart(const QString& labNumber) {
    if (fitsFileName(labNumber))
        return labNumber;
    // The digest name is "~" plus the first 32 hex digits of the SHA-256 of the UTF-8 bytes. load
    // checks every file name against the name recomputed from the lab number it holds, so a file
    // renamed or copied under another name is refused.
    return QLatin1Char('~') +
           QString::fromLatin1(
               QCryptographicHash::hash(labNumber.toUtf8(), QCryptographicHash::Sha256)
                   .toHex()
                   .left(32));
}

// The lab number on its line: "%", CR and LF escaped, so any lab number comes back as it was
// (a plain one is written as it is).
QString escapedLab(const QString& labNumber) {
    // The first set lists characters left as they are, and the second lists characters always
    // escaped. Letters, digits and "-._~" are never escaped, while other bytes, including
    // non-ASCII UTF-8, become %XX. For example, "AB\n1" is written as "AB%0A1". "=" is kept, which
    // is harmless because decode splits only at a line's first "=".
    return QString::fromLatin1(labNumber.toUtf8().toPercentEncoding(
        QByteArray(" !\"#$&'()*+,/:;<=>?@[\\]^`{|}~"), QByteArray("%\r\n")));
}

// A value on one line: line ends would start a key of their own.
QString oneLine(const QString& value) {
    // Unlike the lab number, these values lose their line ends: "Rack\nA" is stored and read back
    // as "Rack A".
    QString text = value;
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString number(double value) {
    return QString::number(value, 'g', 17);
}

} // namespace

QString PendingCounts::path(const QString& labNumber) const {
    // An empty path is how store learns there is no lab number, so nothing is written under the
    // prefix alone.
    if (labNumber.isEmpty())
        return QString();
    return countLogPath(kPrefix + fileNamePart(labNumber) + kSuffix, m_folder);
}

// Each of the seven counts is written, zeros included, because decode refuses any other number of
// entries. An invalid countedAt is written as an empty "counted=" value.
QByteArray PendingCounts::encode(const PendingCount& count) {
    QStringList counts;
    for (double c : count.counts)
        counts.append(number(c));
    const QStringList lines{
        QStringLiteral("lab=") + escapedLab(count.labNumber),
        QStringLiteral("position=") + QString::number(count.position),
        QStringLiteral("rack=") + oneLine(count.rackDesc),
        QStringLiteral("instrument=") + oneLine(count.instrumentId),
        QStringLiteral("employee=") + QString::number(count.empNum),
        QStringLiteral("run=") + QString::number(count.runNo),
        QStringLiteral("volume=") + number(count.volume),
        QStringLiteral("counts=") + counts.join(QLatin1Char(',')),
        QStringLiteral("code=") + oneLine(count.codeString),
        QStringLiteral("counted=") + count.countedAt.toString(Qt::ISODateWithMs),
    };
    // Every line, including the last, ends in LF, so decode's split yields one empty trailing
    // piece, which it ignores.
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// Key order does not matter, and unknown keys are ignored.
std::optional<PendingCount> PendingCounts::decode(const QByteArray& text) {
    QHash<QString, QString> values;
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        // A line without "=" or starting with "=" is skipped. For a duplicated key the later line
        // wins, because insert replaces the earlier value.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1));
    }
    PendingCount count;
    count.labNumber = QString::fromUtf8(
        QByteArray::fromPercentEncoding(values.value(QStringLiteral("lab")).toUtf8()));
    bool positionOk = false;
    bool employeeOk = false;
    bool volumeOk = false;
    count.position = values.value(QStringLiteral("position")).toInt(&positionOk);
    count.rackDesc = values.value(QStringLiteral("rack"));
    count.instrumentId = values.value(QStringLiteral("instrument"));
    count.empNum = values.value(QStringLiteral("employee")).toInt(&employeeOk);
    // Files written before the run was kept have none: not known.
    count.runNo = values.value(QStringLiteral("run")).toInt();
    count.volume = values.value(QStringLiteral("volume")).toDouble(&volumeOk);
    const QStringList counts =
        values.value(QStringLiteral("counts")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Rack, instrument, code and counted time may be missing. Only these fields decide whether the
    // text is a count at all.
    if (count.labNumber.isEmpty() || !positionOk || !employeeOk || !volumeOk ||
        counts.size() != int(count.counts.size()))
        return std::nullopt;
    for (std::size_t i = 0; i < count.counts.size(); ++i) {
        bool ok = false;
        count.counts[i] = counts.at(qsizetype(i)).toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    count.codeString = values.value(QStringLiteral("code"));
    // A missing or malformed time gives an invalid QDateTime, not a refusal.
    count.countedAt =
        QDateTime::fromString(values.value(QStringLiteral("counted")), Qt::ISODateWithMs);
    return count;
}

// Only the first three channels are coded. Each count and the volume are first formatted by
// SqlDecimal and trimmed, then passed to Get_ISO_Code, so a file's sentCodes is the same every
// time it is read.
QString PendingCount::sentCodes() const {
    // Coded from the numbers as the save writes them, the way the LIMS codes what it receives.
    const QString sentVolume = SqlDecimal(volume).trimmed();
    QStringList codes;
    for (std::size_t channel = 0; channel < 3; ++channel)
        codes.append(Get_ISO_Code(SqlDecimal(counts[channel]).trimmed(), sentVolume));
    return codes.join(QLatin1Char('/'));
}

bool PendingCounts::store(const PendingCount& count, QString* why) const {
    const QString file = path(count.labNumber);
    const QByteArray bytes = encode(count);
    // A missing lab number and an encoding over kMaxFileBytes (1 MiB) are both refused before any
    // file is touched, and both give the same message.
    if (file.isEmpty() || bytes.size() > kMaxFileBytes) {
        if (why)
            *why = QStringLiteral("the count's file would be larger than the %1 bytes a pending "
                                  "count may take")
                       .arg(kMaxFileBytes);
        return false;
    }
    // There whole or not at all, whenever the bench stops; never written through a link.
    return replaceFileDurably(file, bytes, why);
}

bool PendingCounts::remove(const QString& labNumber) const {
    const QString file = path(labNumber);
    // Nothing to remove counts as success: the promise is that no file is left.
    if (file.isEmpty() || !QFile::exists(file))
        return true;
    if (!QFile::remove(file))
        return false;
    // The removal is recorded, and the folder is then synced so the removal itself reaches the
    // disk. A failed sync still returns true, because the file is already gone.
    noteFileOp({FileOp::Remove, file, {}, 0, {}});
    if (syncFolder(QFileInfo(file).absolutePath()))
        noteFileOp({FileOp::SyncFolder, QFileInfo(file).absolutePath(), {}, 0, {}});
    return true;
}

QList<PendingCount> PendingCounts::load(const QString& instrumentId,
                                        QStringList* unreadable) const {
    // An empty folder means the current folder, as path assumes for countLogPath.
    const QDir folder(m_folder.isEmpty() ? QDir::currentPath() : m_folder);
    QList<PendingCount> found;
    for (const QString& name :
         folder.entryList(QStringList{kPrefix + QLatin1Char('*') + kSuffix}, QDir::Files)) {
        const QString filePath = folder.filePath(name);
        QString why;
        std::optional<PendingCount> count;
        // A file that cannot be opened, for example a link (judging by the helper's name), leaves
        // count empty, with why filled in by openReadNoFollow.
        if (std::unique_ptr<QFile> file = openReadNoFollow(filePath, &why)) {
            // Read whole, within a bound no count comes near.
            if (file->size() > kMaxFileBytes)
                why = QStringLiteral("it is larger than %1 bytes").arg(kMaxFileBytes);
            else
                count = decode(file->read(kMaxFileBytes + 1));
        }
        // Example: a file named "PC_Unsaved_A1.txt" that holds lab=B2 is refused and left in
        // place, so two files can never claim the same count.
        if (count && name != kPrefix + fileNamePart(count->labNumber) + kSuffix) {
            why = QStringLiteral("its name is not that of the lab number it holds");
            count.reset();
        }
        if (!count) {
            const QString message =
                QStringLiteral("The pending count file %1 cannot be read (%2); it is left where "
                               "it is.")
                    .arg(QDir::toNativeSeparators(filePath),
                         why.isEmpty() ? QStringLiteral("it does not hold a count") : why);
            qCWarning(lcLims).noquote() << message;
            if (unreadable)
                unreadable->append(message);
            continue;
        }
        // Instrument ids are compared without surrounding blanks. Counts for other instruments are
        // read, and silently left out.
        if (count->instrumentId.trimmed() == instrumentId.trimmed())
            found.append(*count);
    }
    // A stable sort keeps directory order among counts with equal times.
    std::stable_sort(found.begin(), found.end(), [](const PendingCount& a, const PendingCount& b) {
        return a.countedAt < b.countedAt;
    });
    return found;
}
