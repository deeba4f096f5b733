#pragma once

class QString;

// The bench's users share the data folder (the package's /var/lib/orvane, group orvane, set-group-
// id) and so must every file made in it: a new file gets read and write for its group on top of
// what the umask left. The folder gives the group; SQLite gives a database's -wal and -shm files
// the database file's mode. False when the mode could not be changed.
bool addGroupWrite(int fd);
// The same by name, for a file another owner (SQLite) holds open: no descriptor of it is opened.
bool addGroupWrite(const QString& path);
// A laboratory's files (the embedded LIMS database, its -wal and -shm) hold the employees'
// password hashes: read and write for the owner and the group, nothing for other users. Only a
// file of this user is changed (another's is left to its owner); a missing one is no failure.
// False when a mode could not be changed.
bool shareWithGroupOnly(const QString& path);
