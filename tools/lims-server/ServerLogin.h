#pragma once

#include <QString>

// The server's one login: a user name and a salted, stretched password hash
// ("pbkdf2-sha256:ITERATIONS:SALT:HASH", hex), never the password itself.
namespace serverlogin {

constexpr int kDefaultIterations = 20000;

QString hashPassword(const QString& password, int iterations = kDefaultIterations);
// True when the password matches the stored hash; false for a malformed hash.
bool verifyPassword(const QString& password, const QString& storedHash);
bool isWellFormed(const QString& storedHash);

} // namespace serverlogin
