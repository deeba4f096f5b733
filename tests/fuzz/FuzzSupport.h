#pragma once

// Shared set-up of the fuzz targets: one QCoreApplication for the life of the process and Qt's
// own warnings kept out of libFuzzer's output.

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace fuzz {

inline void quietQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

inline void initialize(int* argc, char*** argv) {
    qInstallMessageHandler(quietQtMessages);
    // Qt keeps argc by reference; the application lives until the process ends.
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argc > 0) ? (*argv)[0] : const_cast<char*>("fuzz"), nullptr};
    static QCoreApplication* app = new QCoreApplication(qtArgc, qtArgv);
    (void)app;
}

// Input bytes as text the way each reader gets it: UTF-8 (statements, files) or Latin-1 (the
// serial line).
inline QString utf8(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A folder of the process's own for the files a harness writes, kept until the process ends.
inline QTemporaryDir* scratchFolder() {
    static QTemporaryDir* dir = new QTemporaryDir();
    return dir;
}

} // namespace fuzz
