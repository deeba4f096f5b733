#pragma once

#include "db/FileWriter.h"

#include <QFile>
#include <condition_variable>
#include <memory>
#include <mutex>

// Files on disk that take only so many bytes in all and then refuse more, as a full disk
// does: a write that does not fit is written in part, the rest fails. Stalled, the sync does
// not return until the stall is lifted, as a share that stopped answering.
class FailingFileWriter : public FileWriter {
public:
    explicit FailingFileWriter(qint64 room) : m_room(std::make_shared<qint64>(room)) {}
    ~FailingFileWriter() override { setStalled(false); }

    std::unique_ptr<QIODevice> openAppend(const QString& path, bool* existed) override;
    bool sync(QIODevice& device) override;
    bool resize(const QString& path, qint64 size) override { return QFile::resize(path, size); }

    qint64 room() const { return *m_room; }
    void setRoom(qint64 room) { *m_room = room; }
    void setStalled(bool stalled) {
        {
            std::lock_guard lock(m_gate->mutex);
            m_gate->stalled = stalled;
        }
        m_gate->changed.notify_all();
    }
    // Syncs that have begun (stalled or not), and those that have returned.
    int syncsStarted() const {
        std::lock_guard lock(m_gate->mutex);
        return m_gate->started;
    }
    int syncsDone() const {
        std::lock_guard lock(m_gate->mutex);
        return m_gate->done;
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool stalled = false;
        int started = 0;
        int done = 0;
    };
    std::shared_ptr<qint64> m_room;
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};
