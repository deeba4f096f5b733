#pragma once

class QString;

// The bench's users share the data folder (the package's /var/lib/orvane, group orvane, set-group-
// id) and so must every file made in it: a new file gets read and write for its group on top of
// what the umask left. The folder gives the group; SQLite gives a database's -wal and -shm files
// the database file's mode. False when the mode could not be changed.
bool addGroupWrite(int fd);
// The same by name, for a file another owner (SQLite) holds open: no descriptor of it is opened.
bool addGroupWrite(const QString& path);
