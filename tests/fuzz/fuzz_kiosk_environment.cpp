// The kiosk session's reader of the bench user's environment file, run as the session runs it
// (the script under /bin/sh, a stand-in bench that records its environment): whatever the file
// holds, the bench gets exactly the ORVANE_ settings a line-by-line reading gives, each value as
// it stands, and nothing in the file is run. The expected settings come from the rules written
// out here: a name of capitals, digits and "_" starting with ORVANE_, then "=", the rest of the
// line its value; a line longer than 32768 characters left out; a later line for a name wins.
//
// Input: the file's bytes (a NUL, which no text file holds and the shell cannot pass on, is read
// as \x01).

#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Session {
    QTemporaryDir dir;
    QString script() const { return dir.filePath(QStringLiteral("orvane-kiosk")); }
    QString output() const { return dir.filePath(QStringLiteral("environment.out")); }
    QString environment() const { return dir.filePath(QStringLiteral("config/orvane/environment")); }
    // A marker the file's text would make were any of it run.
    QString marker() const { return dir.filePath(QStringLiteral("ran")); }

    Session() {
        QFile source(QStringLiteral(ORVANE_SOURCE_DIR "/packaging/orvane-kiosk"));
        if (!source.open(QIODevice::ReadOnly))
            __builtin_trap();
        QByteArray text = source.readAll();
        const QString bench = dir.filePath(QStringLiteral("bench"));
        text.replace("/usr/bin/orvane", QFile::encodeName(bench));
        QFile out(script());
        if (!out.open(QIODevice::WriteOnly))
            __builtin_trap();
        out.write(text);
        out.close();
        QFile standIn(bench);
        if (!standIn.open(QIODevice::WriteOnly))
            __builtin_trap();
        standIn.write("#!/bin/sh\nexec /usr/bin/env -0 > '" + QFile::encodeName(output()) + "'\n");
        standIn.close();
        standIn.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner);
        QDir().mkpath(QFileInfo(environment()).absolutePath());
    }
};

Session* session() {
    static Session* s = new Session();
    return s;
}

bool validName(const QByteArray& name) {
    if (!name.startsWith("ORVANE_"))
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

QMap<QByteArray, QByteArray> expectedSettings(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    if (lines.last().isEmpty()) // ended by a line end, or empty
        lines.removeLast();
    QMap<QByteArray, QByteArray> settings;
    for (const QByteArray& line : lines) {
        const qsizetype equals = line.indexOf('=');
        const QByteArray name = equals < 0 ? line : line.left(equals);
        if (!validName(name) || line.size() > 32768 || equals < 0)
            continue;
        settings.insert(name, line.mid(equals + 1));
    }
    return settings;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initialize(argc, argv);
    (void)session();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session& s = *session();
    QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    text.replace('\0', '\x01');
    {
        QFile file(s.environment());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(text);
    }
    QFile::remove(s.output());
    QProcess process;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("HOME"), s.dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), s.dir.filePath(QStringLiteral("config")));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(s.dir.path());
    process.start(QStringLiteral("/bin/sh"), {s.script()});
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        __builtin_trap(); // the session must end with its bench's clean exit
    }
    if (process.exitCode() != 0 || QFile::exists(s.marker()))
        __builtin_trap();
    QFile out(s.output());
    if (!out.open(QIODevice::ReadOnly))
        __builtin_trap();
    QMap<QByteArray, QByteArray> got;
    for (const QByteArray& entry : out.readAll().split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0 && entry.startsWith("ORVANE_"))
            got.insert(entry.left(equals), entry.mid(equals + 1));
    }
    if (got != expectedSettings(text))
        __builtin_trap();
    return 0;
}
