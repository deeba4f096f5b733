#pragma once

#include "db/FileWriter.h"

#include <QFile>
#include <memory>

// Files on disk that take only so many bytes in all and then refuse more, as a full disk
// does: a write that does not fit is written in part, the rest fails.
class FailingFileWriter : public FileWriter {
public:
    explicit FailingFileWriter(qint64 room) : m_room(std::make_shared<qint64>(room)) {}

    std::unique_ptr<QIODevice> openAppend(const QString& path, bool* existed) override;
    bool sync(QIODevice& device) override;
    bool resize(const QString& path, qint64 size) override { return QFile::resize(path, size); }

    qint64 room() const { return *m_room; }
    void setRoom(qint64 room) { *m_room = room; }

private:
    std::shared_ptr<qint64> m_room;
};
