// The check record's reader over both logs, whatever they hold: the records come in time order,
// each from the log its flag says, and a period read gives exactly the records of the whole read
// that fall in it (a reader that skips ahead to the period must not lose or add one). The trend
// rules take whatever is read.
//
// Input: two bytes choosing the period's bounds, two bytes giving the length of the passed
// log's text, then the passed log's text and the error log's text.

#include "FuzzInput.h"
#include "FuzzSupport.h"

#include "bath/CheckRecords.h"
#include "bath/CountLogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void writeLog(const char* name, const QByteArray& text) {
    QFile file(QDir(fuzz::scratchFolder()->path()).filePath(QString::fromLatin1(name)));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

bool sameRecord(const CheckRecord& a, const CheckRecord& b) {
    return a.when == b.when && a.passed == b.passed && a.codes == b.codes && a.perMl == b.perMl &&
           a.file == b.file;
}

// A bound near a record's time (to meet the edges), or open.
QDateTime bound(uint8_t choice, const std::vector<CheckRecord>& records) {
    if (records.empty() || choice % 4 == 0)
        return QDateTime();
    const CheckRecord& near = records[std::size_t(choice / 4) % records.size()];
    return near.when.addSecs(qint64(choice % 4) - 2);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t sinceChoice = in.u8();
    const uint8_t untilChoice = in.u8();
    const QByteArray passed = in.bytes(in.u16());
    const QByteArray failed = in.rest();
    writeLog(kStandardPassedLogFile, passed);
    writeLog(kStandardErrorLogFile, failed);

    const CheckRecords all = readCheckRecords(fuzz::scratchFolder()->path());
    for (std::size_t i = 0; i < all.records.size(); ++i) {
        const CheckRecord& r = all.records[i];
        if (i > 0 && r.when < all.records[i - 1].when)
            __builtin_trap();
        if (r.file != QLatin1String(r.passed ? kStandardPassedLogFile : kStandardErrorLogFile))
            __builtin_trap();
    }
    const QDateTime since = bound(sinceChoice, all.records);
    const QDateTime until = bound(untilChoice, all.records);
    const CheckRecords period = readCheckRecords(fuzz::scratchFolder()->path(), since, until);
    std::vector<CheckRecord> expected;
    for (const CheckRecord& r : all.records)
        if ((!since.isValid() || r.when >= since) && (!until.isValid() || r.when < until))
            expected.push_back(r);
    if (period.records.size() != expected.size())
        __builtin_trap();
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (!sameRecord(period.records[i], expected[i]))
            __builtin_trap();

    const QDateTime now =
        all.records.empty() ? QDateTime::currentDateTime() : all.records.back().when.addSecs(3600);
    (void)checkFindings(all.records, PcSettings{}, now);
    return 0;
}
