/*
 * Keeps the settings as an ordered list, searched in turn with case-insensitive keys, and fills it
 * from settings.txt lines of the form key;value;description. Each record is held through a
 * shared_ptr, so a pointer returned by find stays valid while the list grows, until that record is
 * removed.
 */
#include "settings/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

bool SettingsCollection::add(const QString& key, const Settings& record) {
    // The check ignores letter case, so "Port" and "PORT" are one key.
    if (find(key))
        return false;
    m_items.append(Item{key, std::make_shared<Settings>(record)});
    return true;
}

void SettingsCollection::removeFirst() {
    if (!m_items.isEmpty())
        m_items.removeFirst();
}

Settings* SettingsCollection::find(const QString& key) {
    for (Item& item : m_items) {
        if (item.key.compare(key, Qt::CaseInsensitive) == 0)
            return item.record.get();
    }
    return nullptr;
}

const Settings* SettingsCollection::find(const QString& key) const {
    return const_cast<SettingsCollection*>(this)->find(key);
}

std::optional<QString> SettingsCollection::value(const QString& key) const {
    const Settings* record = find(key);
    if (!record)
        return std::nullopt;
    return record->Value.toString();
}

bool Load_Settings_File(const QString& settingsFolder, SettingsCollection& settings) {
    // Emptied first, so a failed load leaves nothing from an earlier one.
    while (settings.count() > 0)
        settings.removeFirst();

    const QString path = settingsFolder + QStringLiteral("settings.txt");
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;

    QTextStream in(&file);
    // An empty first line (or an empty file) means nothing is read at all.
    if (in.atEnd())
        return true;
    QString line = in.readLine();
    if (line.isEmpty())
        return true;
    for (;;) {
        if (line.contains(QLatin1Char(';'))) {
            const QStringList fields = line.split(QLatin1Char(';'));
            // "a;b" and "a;b;c;d" are skipped: only exactly three fields with a non-empty key are
            // kept.
            if (fields.size() == 3 && !fields.at(0).isEmpty()) {
                // A repeated key keeps its first place and takes the later values.
                settings.add(fields.at(0), Settings{});
                if (Settings* record = settings.find(fields.at(0))) {
                    // Setting takes this line's spelling of the key, while the collection keeps
                    // the spelling under which the key was first added.
                    record->Setting = fields.at(0);
                    record->Value = fields.at(1);
                    record->Description = fields.at(2);
                    record->Type_ = QStringLiteral("NORMAL");
                }
            }
        }
        // An empty line after the first is skipped, because it holds no ";".
        if (in.atEnd())
            break;
        line = in.readLine();
    }
    return true;
}
