// Files and folders only the operator's own account may read: the database,
// the logs and the crash dumps hold account names, customers' phone numbers
// and addresses.
//
//   EnsurePrivateDir("…/db")           the folder exists, mode 0700
//   EnsurePrivateFile("…/db/pos.db")   the file exists, mode 0600, before
//                                      SQLite opens it (SQLite gives its
//                                      journal and WAL files the mode of the
//                                      database file)
//   NarrowFilesIn("…/log")             every file already there becomes 0600
//
// Existing folders and files written by earlier versions are narrowed to
// these modes. Symbolic links are never followed for files. Failures are
// logged and answered with false; the caller goes on.
//
// Threads: any; no state of its own.
#pragma once

#include <string>

namespace pos {

inline constexpr unsigned kPrivateDirMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Creates `dir` (one level; its parent must exist) with mode 0700, or
// narrows an existing directory to 0700.
bool EnsurePrivateDir(const std::string& dir);

// Creates `file` empty with mode 0600 when missing (exclusively, so a file
// or link planted at the same moment is not used), or narrows an existing
// regular file to 0600. A symbolic link or other non-regular file is refused.
bool EnsurePrivateFile(const std::string& file);

// Narrows every regular file directly inside `dir` to 0600 (missing `dir`:
// nothing to do, true).
bool NarrowFilesIn(const std::string& dir);

// True when `path` can be read or written by the group or others.
bool IsReadableByOthers(const std::string& path);

}  // namespace pos
