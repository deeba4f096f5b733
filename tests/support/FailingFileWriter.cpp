#include "support/FailingFileWriter.h"

#include <QFileInfo>

namespace {

// Passes writes on to a file until the writer's room is used up.
class FailingDevice : public QIODevice {
public:
    FailingDevice(std::unique_ptr<QFile> file, std::shared_ptr<qint64> room)
        : m_file(std::move(file)), m_room(std::move(room)) {}

    qint64 size() const override { return m_file->size(); }
    void close() override {
        m_file->close();
        QIODevice::close();
    }
    bool flushFile() { return m_file->flush(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        const qint64 fits = qMin(length, *m_room);
        if (fits <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        const qint64 written = m_file->write(data, fits);
        m_file->flush();
        if (written > 0)
            *m_room -= written;
        return written;
    }

private:
    std::unique_ptr<QFile> m_file;
    std::shared_ptr<qint64> m_room;
};

} // namespace

std::unique_ptr<QIODevice> FailingFileWriter::openAppend(const QString& path, bool* existed) {
    if (existed)
        *existed = QFileInfo::exists(path);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return nullptr;
    auto device = std::make_unique<FailingDevice>(std::move(file), m_room);
    device->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return device;
}

bool FailingFileWriter::sync(QIODevice& device) {
    {
        std::unique_lock lock(m_gate->mutex);
        ++m_gate->started;
        m_gate->changed.wait(lock, [this] { return !m_gate->stalled; });
    }
    const bool flushed = static_cast<FailingDevice&>(device).flushFile();
    std::lock_guard lock(m_gate->mutex);
    ++m_gate->done;
    return flushed;
}
