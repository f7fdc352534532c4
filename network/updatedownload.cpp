// The installer download: file name, temporary directory, HEAD for the
// size, then the transfer into a fresh file.
#include "network/updatedownload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "network/httpsclient.h"
#include "network/logincredentials.h"
#include "tool/logging.h"

namespace pos {
namespace {

// Connect limit of both requests; ApplyHttpsPolicy takes it in milliseconds, so 15 becomes 15000.
constexpr long kConnectTimeoutSeconds = 15;
// Only the HEAD request has a whole-exchange cap; the download relies on the low-speed limit
// instead.
constexpr long kHeadTimeoutSeconds = 30;
constexpr long kLowSpeedBytes = 1;
// With kLowSpeedBytes: an average below 1 byte a second over 60 seconds makes libcurl end the
// transfer with CURLE_OPERATION_TIMEDOUT.
constexpr long kLowSpeedSeconds = 60;

// The options both requests share: the TLS policy of network/httpsclient.h.
CURLcode SetCommonOptions(CURL* curl, const std::string& url, const std::string& caFile) {
  return ApplyHttpsPolicy(curl, url, caFile, kConnectTimeoutSeconds * 1000);
}

// Claims every byte, so a body a server sends despite HEAD is dropped here instead of going to
// libcurl's default writer.
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

// A failed exchange in the operator's words.
std::string ExchangeReason(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "找不到下载服务器";
    case CURLE_COULDNT_CONNECT:
      return "无法连接下载服务器";
    case CURLE_OPERATION_TIMEDOUT:
      return "下载服务器长时间无响应";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return "下载服务器的安全证书无法验证";
    case CURLE_WRITE_ERROR:
      return "安装包无法写入磁盘";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return "与下载服务器的连接中断";
    default:
      // Codes without their own wording keep their number, so the operator can quote it.
      return "网络错误（代码 " + std::to_string(static_cast<int>(code)) + "）";
  }
}

std::string StatusReason(long status) { return "下载服务器回答 HTTP " + std::to_string(status); }

// The announced size from a HEAD request; -1 (with the operator's reason)
// when it cannot be learned.
curl_off_t AskSize(const std::string& url, const std::string& caFile, std::string* reason) {
  CurlHandle handle;
  CURL* curl = handle.get();
  // A missing handle is reported as CURLE_FAILED_INIT, which falls to the numbered default
  // wording.
  if (curl == nullptr) {
    POS_LOG("no transfer handle for the size request");
    *reason = ExchangeReason(CURLE_FAILED_INIT);
    return -1;
  }
  CURLcode code = SetCommonOptions(curl, url, caFile);
  // Each step runs only while all before it succeeded, so the first failing code is the one logged
  // and turned into the reason.
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_TIMEOUT, kHeadTimeoutSeconds);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &DiscardBody);
  if (code == CURLE_OK) code = curl_easy_perform(curl);
  long status = 0;
  curl_off_t size = -1;
  if (code == CURLE_OK) {
    // Read only after a successful exchange; without a Content-Length, libcurl leaves size at -1.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
  }
  if (code != CURLE_OK) {
    POS_LOG("installer size request failed: " << curl_easy_strerror(code) << " (" << static_cast<int>(code) << ")");
    *reason = ExchangeReason(code);
    return -1;
  }
  if (status < 200 || status > 299) {
    POS_LOG("installer size request answered HTTP " << status);
    *reason = StatusReason(status);
    return -1;
  }
  // A 2xx answer without a usable length returns -1 or 0 with a reason; the caller treats both as
  // an unknown size.
  if (size <= 0) *reason = "下载服务器没有告知安装包的大小";
  return size;
}

struct Transfer {
  FILE* file = nullptr;
  curl_off_t expected = 0;
  curl_off_t written = 0;
  // Starts at -1 so the first callback, even at 0 percent, is reported.
  int lastPercent = -1;
  // Both point at DownloadInstaller's arguments and are valid only during that call.
  const std::function<void(int)>* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
};

// Writes what arrived; a short write (disk full) makes libcurl end the
// transfer with an error rather than pausing it for ever.
size_t WriteToFile(char* data, size_t size, size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t wrote = std::fwrite(data, size, count, t->file);
  // libcurl passes size 1, so wrote is the byte count; returning fewer than size * count bytes
  // makes libcurl fail with CURLE_WRITE_ERROR.
  t->written += static_cast<curl_off_t>(wrote * size);
  return wrote * size;
}

int ReportProgress(void* userdata, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(userdata);
  // libcurl calls this also while no data moves, so a cancel is seen even on a stalled transfer.
  if (t->cancel->load()) return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
  // Falls back to the HEAD size when the GET announces none. Example: now 512 of whole 2048 gives
  // 51200 / 2048 = 25 percent.
  const curl_off_t whole = total > 0 ? total : t->expected;
  int percent = whole > 0 ? static_cast<int>(now * 100 / whole) : 0;
  // More bytes than announced would exceed 100; the byte mismatch itself is judged after the
  // transfer.
  if (percent > 100) percent = 100;
  if (percent != t->lastPercent) {
    t->lastPercent = percent;
    // An empty std::function is skipped, so callers may pass none.
    if (*t->progress) (*t->progress)(percent);
  }
  return 0;
}

// Creates `path` for writing; a file or link already there is refused.
FILE* OpenFresh(const std::string& path, std::string* problem) {
  // O_EXCL fails on any existing name and O_NOFOLLOW on a symbolic link, so nothing already there
  // is written through; 0600 keeps the file private.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *problem = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    *problem = "cannot open " + path + ": " + std::strerror(errno);
    // fdopen did not take the descriptor, so it is still closed here.
    close(fd);
  }
  return file;
}

}  // namespace

bool UpdateFileNameFromUrl(const std::string& url, std::string* name, std::string* problem) {
  const std::size_t slash = url.rfind('/');
  if (slash == std::string::npos) {
    *problem = "the address has no \"/\": " + url;
    return false;
  }
  // Example: ".../setup.exe?v=2" gives the name "setup.exe", cut at "?".
  const std::size_t end = url.find_first_of("?&", slash + 1);
  std::string found = url.substr(slash + 1, end == std::string::npos ? std::string::npos : end - slash - 1);
  // "." and ".." would name a folder, not a file, once joined to a path.
  if (found.empty() || found == "." || found == "..") {
    *problem = "the address names no file: " + url;
    return false;
  }
  if (found.size() > kMaxUpdateFileName) {
    *problem = "the file name is longer than " + std::to_string(kMaxUpdateFileName) + " bytes";
    return false;
  }
  for (unsigned char c : found) {
    // Only control bytes are refused; bytes from 0x80 up pass, so UTF-8 names are kept.
    if (c < 0x20 || c == 0x7F) {
      *problem = "the file name holds a control character";
      return false;
    }
  }
  *name = found;
  return true;
}

bool IsHttpsUrl(const std::string& url) {
  static const char kScheme[] = "https://";
  // Shorter text cannot hold the eight scheme characters, and this check keeps url[i] in range.
  if (url.size() < sizeof kScheme - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kScheme; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

std::string MakePrivateDownloadDirectory(const std::string& parent, std::string* problem) {
  std::string pattern = parent;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += "update-XXXXXX";
  // mkdtemp rewrites the X's in place, so it needs a writable NUL-terminated buffer rather than
  // the string's own data.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {  // mode 0700, a name nobody had
    *problem = "cannot make a download folder in " + parent + ": " + std::strerror(errno);
    return std::string();
  }
  return std::string(buffer.data()) + "/";
}

DownloadEnd DownloadInstaller(const std::string& url, const std::string& path,
                              const std::function<void(int percent)>& progress,
                              const std::atomic<bool>& cancel, std::string* problem,
                              std::string* reason) {
  std::string unused;
  // From here on reason is written without checks, so a null is pointed at a local instead.
  if (reason == nullptr) reason = &unused;
  if (!IsHttpsUrl(url)) {
    *problem = "only https addresses are fetched: " + url;
    *reason = "更新地址不是 https 地址";
    POS_LOG("installer download refused: " << *problem);
    return DownloadEnd::kFailed;
  }
  const std::string caFile = GetLoginCredentials().api_ca_file;
  // The size is learned before the file is created, so kNoSize leaves nothing on disk.
  const curl_off_t expected = AskSize(url, caFile, reason);
  if (expected <= 0) {
    POS_LOG("installer size unknown (" << static_cast<long long>(expected) << "), nothing downloaded: " << url);
    return DownloadEnd::kNoSize;
  }
  POS_LOG("downloading " << url << " (" << static_cast<long long>(expected) << " bytes) to " << path);

  Transfer t;
  t.expected = expected;
  t.progress = &progress;
  t.cancel = &cancel;
  t.file = OpenFresh(path, problem);
  if (t.file == nullptr) {
    *reason = "无法创建安装包文件";
    POS_LOG("installer download failed: " << *problem);
    return DownloadEnd::kFailed;
  }

  CURLcode code = CURLE_FAILED_INIT;
  long status = 0;
  CurlHandle handle;
  if (CURL* curl = handle.get()) {
    code = SetCommonOptions(curl, url, caFile);
    auto set = [&](CURLoption option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_TIMEOUT, 0L);
    set(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
    set(CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    set(CURLOPT_WRITEFUNCTION, &WriteToFile);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &ReportProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
    if (code == CURLE_OK) code = curl_easy_perform(curl);
    // Read even after a failure; it stays 0 when no answer came.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  }
  // Closed before any verdict: fclose flushes buffered bytes, its failure is the last sign of a
  // short write, and stat then sees the final size.
  const bool flushed = std::fclose(t.file) == 0;
  struct stat st {};
  // S_ISREG also rejects a path that is now something other than a regular file.
  const bool sizeOnDisk = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == expected;

  // Only an abort while cancel is set counts as a cancel; an abort with cancel unset goes to the
  // failure checks.
  if (code == CURLE_ABORTED_BY_CALLBACK && cancel.load()) {
    std::remove(path.c_str());
    POS_LOG("installer download cancelled: " << url);
    return DownloadEnd::kCancelled;
  }
  // Example: "1024 / 2048 字节", shown with the operator's reason.
  const std::string got = std::to_string(static_cast<long long>(t.written)) + " / " +
                          std::to_string(static_cast<long long>(expected)) + " 字节";
  // The checks run in order and the first match decides: transfer error, HTTP status, flush, byte
  // count, then size on disk.
  if (code != CURLE_OK) {
    *problem = std::string("transfer failed: ") + curl_easy_strerror(code) + " (" +
               std::to_string(static_cast<int>(code)) + ")";
    *reason = ExchangeReason(code) + "，已收到 " + got;
  } else if (status < 200 || status > 299) {
    *problem = "the server answered HTTP " + std::to_string(status);
    *reason = StatusReason(status);
  } else if (!flushed) {
    *problem = "the file could not be written completely";
    *reason = "安装包无法完整写入磁盘";
  } else if (t.written != expected) {
    *problem = "received " + std::to_string(static_cast<long long>(t.written)) + " of " +
               std::to_string(static_cast<long long>(expected)) + " bytes";
    *reason = "安装包不完整，已收到 " + got;
  } else if (!sizeOnDisk) {
    *problem = "the file on disk does not have the announced size";
    *reason = "安装包无法完整写入磁盘";
  } else {
    POS_LOG("installer downloaded: " << path);
    return DownloadEnd::kComplete;
  }
  // Every branch that did not return complete ends here, so a file that is not complete is never
  // left behind.
  std::remove(path.c_str());
  POS_LOG("installer download failed: " << *problem);
  return DownloadEnd::kFailed;
}

}  // namespace pos
