#pragma once

#include "db/LimsConnector.h"

#include <QString>
#include <mutex>
#include <sys/types.h>

// Faults for tests and training. Set by options, and by a control file that can be changed while
// the server runs.
struct ServerFaults {
    int delayMs = 0;        // wait before each statement (a cancel ends the wait)
    int dropAfterRows = -1; // close the connection after this many rows of an answer
    bool refuseLogins = false;
    QList<DbError> errors; // answer every statement with these errors instead

    // Keys of the control file: delay_ms, drop_after_rows, refuse_logins,
    // errors = "NUMBER:TEXT|NUMBER:TEXT".
    static ServerFaults fromText(const QString& text, const ServerFaults& base);
};

// The faults in force: the options' ones, with the control file's over them. Asked before every
// login and statement; the file is read again only when it has changed (its identity, size or
// modification time), so faults switch while the server runs without a read per statement. Safe to
// ask from any thread.
class FaultControl {
public:
    FaultControl(QString controlFile, ServerFaults base);

    ServerFaults current();
    // How many times the control file has been read.
    int reads();

private:
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const QString& path);

    const QString m_path;
    const ServerFaults m_base;
    std::mutex m_mutex;
    bool m_known = false;
    // A file changed within the file system's clock tick of the last read can change again
    // without its stamp changing: it is read again until it is older than that.
    bool m_settled = false;
    Stamp m_stamp;
    ServerFaults m_faults;
    int m_reads = 0;
};
