// The installer download of the update window, without any window: where
// the file goes, and the transfer itself.
//
// The installer goes into a folder of its own that only the operator's
// account can enter (made with mkdtemp beside the program), never into a
// shared temporary folder where another user could have planted a file or
// link under the installer's name.
//
// The transfer first asks for the size with a HEAD request; an unknown or
// zero size ends it before anything is written. Otherwise it creates the
// file exclusively (mode 0600; a file or link already in its place is
// refused), reports progress in whole percent, and counts as complete only
// when libcurl finished without error, the server answered 2xx, exactly the
// announced number of bytes arrived and the file on disk has that size. A
// transfer that is not complete removes what it wrote. Only https
// addresses are fetched, with the TLS policy of network/httpsclient.h
// (system CA store plus the API's extra CA file, deploy.ini [api]
// ca_file). A transfer that moves
// less than one byte a second for a minute fails instead of hanging.
//
// Threads: DownloadInstaller runs on the update window's download thread
// and calls `progress` there; the other functions are pure and run anywhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace pos {

// The longest file name taken from an address (bytes), as the system allows.
inline constexpr std::size_t kMaxUpdateFileName = 255;

// The file name of an installer address: the characters after the last "/"
// up to the first "?" or "&" after it, or the end. False, with the reason
// in `problem`, when the address has no "/", the name is empty, ".", "..",
// longer than kMaxUpdateFileName or holds a control character.
bool UpdateFileNameFromUrl(const std::string& url, std::string* name, std::string* problem);

// True when the address starts with "https://" (any letter case).
bool IsHttpsUrl(const std::string& url);

// Makes a new private folder (0700) "update-XXXXXX" in `parent` and returns
// it with a trailing "/"; "" with the reason in `problem` when it cannot.
std::string MakePrivateDownloadDirectory(const std::string& parent, std::string* problem);

enum class DownloadEnd {
  kComplete,  // the whole announced size is in the file
  kNoSize,    // the size could not be learned (or is 0): nothing was written
  kFailed,    // the transfer did not complete; the file was removed
  kCancelled, // `cancel` was set; the file was removed
};

// Downloads `url` into `path`. `progress` gets each new whole percent
// (0..100). `cancel`, when set by another thread, ends the transfer soon.
// On kFailed `problem` says why (for the log); an address that is not https
// fails before any request. On kNoSize and kFailed `reason`, when given,
// says why in the operator's words (UTF-8), e.g. "无法连接下载服务器".
DownloadEnd DownloadInstaller(const std::string& url, const std::string& path,
                              const std::function<void(int percent)>& progress,
                              const std::atomic<bool>& cancel, std::string* problem,
                              std::string* reason = nullptr);

}  // namespace pos
