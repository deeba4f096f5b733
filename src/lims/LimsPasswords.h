#pragma once

#include <QString>

// Employee passwords as the embedded LIMS keeps them: yescrypt (libxcrypt), memory-hard and slow
// on purpose, so that a copy of the file does not give its passwords away at the speed of a
// plain digest.
//
// A technician logs in with a password alone, and the LIMS finds whose it is. So that this
// costs one slow hash and not one per employee, the employees of a laboratory share one setting
// (cost and salt): a login computes the password's hash once per setting found in the
// laboratory, normally once. Hashes of the older kind (hex SHA-256 of salt and password) are
// still accepted, and replaced by the slow kind at the employee's next right password.
namespace limspasswords {

// A new setting (a random salt and the cost below); empty when the system has no randomness.
QString newSetting();
// The stored text for password under setting (or under the setting of a stored hash); empty on
// failure.
QString hash(const QString& password, const QString& setting);
// Whether stored is a hash of the slow kind, and its setting.
bool isSlow(const QString& stored);
QString settingOf(const QString& stored);
// Compares two hashes in a time that does not tell where they differ.
bool sameHash(const QString& a, const QString& b);

} // namespace limspasswords
