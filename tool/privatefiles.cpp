// Private folders and files with POSIX modes.
#include "tool/privatefiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tool/logging.h"

namespace pos {

// mkdir creates only the last path component. When the chmod after it fails, control falls through
// to the lstat check and a second chmod, which logs the error.
bool EnsurePrivateDir(const std::string& dir) {
  if (mkdir(dir.c_str(), kPrivateDirMode) == 0) {
    // mkdir applies the umask; say the mode outright.
    if (chmod(dir.c_str(), kPrivateDirMode) == 0) return true;
  } else if (errno != EEXIST) {
    POS_LOG("cannot create folder " << dir << ": " << std::strerror(errno));
    return false;
  }
  struct stat st;
  // lstat does not follow links, so a symbolic link to a folder at `dir` is refused as not a
  // folder.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    POS_LOG(dir << " is not a folder");
    return false;
  }
  // The 07777 mask keeps the setuid, setgid and sticky bits, so 02700 differs from 0700 and is
  // rewritten.
  if ((st.st_mode & 07777) == kPrivateDirMode) return true;
  if (chmod(dir.c_str(), kPrivateDirMode) != 0) {
    POS_LOG("cannot make folder " << dir << " private: " << std::strerror(errno));
    return false;
  }
  return true;
}

bool EnsurePrivateFile(const std::string& file) {
  // With O_CREAT|O_EXCL, anything already at the name, a dangling link included, gives EEXIST. The
  // umask can only narrow 0600: umask 0277 gives 0400, which the check below restores to 0600.
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  // O_NOFOLLOW makes a link fail here and get logged below. O_NONBLOCK keeps a FIFO from blocking
  // the open, so S_ISREG can refuse it. fchmod needs ownership, not write access.
  if (fd < 0 && errno == EEXIST) fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    POS_LOG("cannot open " << file << " as a private file: " << std::strerror(errno));
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) {
    POS_LOG(file << " is not a regular file");
  } else if ((st.st_mode & 07777) != kPrivateFileMode && fchmod(fd, kPrivateFileMode) != 0) {
    POS_LOG("cannot make " << file << " private: " << std::strerror(errno));
    ok = false;
  }
  close(fd);
  return ok;
}

bool NarrowFilesIn(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  // Any opendir failure other than a missing folder returns false without a log line.
  if (d == nullptr) return errno == ENOENT;
  bool ok = true;
  while (const dirent* entry = readdir(d)) {
    struct stat st;
    // ".", "..", subfolders and links (fstatat does not follow them) fail S_ISREG and are skipped.
    if (fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if ((st.st_mode & 07777) == kPrivateFileMode) continue;
    if (fchmodat(dirfd(d), entry->d_name, kPrivateFileMode, 0) != 0) {
      POS_LOG("cannot make " << dir << "/" << entry->d_name << " private: " << std::strerror(errno));
      // One failure does not stop the loop, so the remaining files are still narrowed.
      ok = false;
    }
  }
  closedir(d);
  return ok;
}

bool IsReadableByOthers(const std::string& path) {
  struct stat st;
  // Any group or other bit counts: 0640 gives 040 and true, 0600 gives false, and a failed stat
  // gives false.
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0;
}

}  // namespace pos
