#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

// One software setting as read from "settings.txt".
struct Settings {
    QVariant FormObj;
    QString Type_;
    QString Description;
    QVariant Value;
    QString Setting;
};

// The ordered settings, keyed by their Setting text; lookups ignore letter case.
class SettingsCollection {
public:
    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }
    // Adds a record under a key; false (and nothing added) when the key is already present.
    bool add(const QString& key, const Settings& record);
    void removeFirst();
    void clear() { m_items.clear(); }
    // The record of a key, or null when there is none.
    Settings* find(const QString& key);
    const Settings* find(const QString& key) const;
    const Settings& at(int index) const { return *m_items.at(index).record; }
    // The value of a key as text; nothing when the key is missing.
    std::optional<QString> value(const QString& key) const;

private:
    struct Item {
        QString key;
        std::shared_ptr<Settings> record;
    };
    QList<Item> m_items;
};

// Loads "settings.txt" from a folder into the collection (emptied first). Returns false when
// there is no such file, leaving the collection empty.
bool Load_Settings_File(const QString& settingsFolder, SettingsCollection& settings);
