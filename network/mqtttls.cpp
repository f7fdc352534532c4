// TLS options of the push connection and the joined trust file.
#include "network/mqtttls.h"

#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/programdir.h"
#include "tool/logging.h"

namespace pos {
namespace {

// Reads the file as raw bytes. Returns false when the file cannot be opened or the read hits a
// stream error, and then leaves `text` untouched. An empty file gives true with an empty text.
bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return false;
  *text = out.str();
  return true;
}

// Continues after short writes and retries writes a signal interrupted. A write of zero bytes
// counts as a failure, so the loop cannot spin forever.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string SystemCaBundlePath() {
  // The variable OpenSSL names (SSL_CERT_FILE) wins when it is set and not empty; otherwise
  // OpenSSL's compiled default path is used.
  const char* fromEnv = std::getenv(X509_get_default_cert_file_env());
  if (fromEnv != nullptr && *fromEnv != '\0') return fromEnv;
  return X509_get_default_cert_file();
}

std::string WriteMqttTrustFile(const std::string& caFile, const std::string& path) {
  std::string extra;
  if (!ReadWholeFile(caFile, &extra)) {
    POS_LOG("MQTT TLS: the CA file " << caFile << " cannot be read; the broker cannot be verified");
    return caFile;
  }
  std::string joined;
  const std::string system = SystemCaBundlePath();
  if (!ReadWholeFile(system, &joined)) {
    POS_LOG("MQTT TLS: the system CA store " << system << " cannot be read (is ca-certificates "
                                             << "installed?); only " << caFile << " is trusted");
    joined.clear();
  }
  // The newline keeps the last system certificate's END line and the extra file's BEGIN line off
  // the same line.
  if (!joined.empty() && joined.back() != '\n') joined += '\n';
  joined += extra;

  std::vector<char> name(path.begin(), path.end());
  const std::string suffix = ".XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  // mkstemp replaces the six X's with a unique suffix. The temporary file sits beside `path` on
  // the same file system, so rename replaces the old file in one step.
  const int fd = ::mkstemp(name.data());  // mode 0600, created exclusively
  if (fd < 0) {
    POS_LOG("MQTT TLS: cannot create " << name.data() << ": " << std::strerror(errno)
                                       << "; only " << caFile << " is trusted");
    return caFile;
  }
  const bool written = WriteAll(fd, joined);
  const bool closed = ::close(fd) == 0;
  // On any failure the temporary file is removed and the extra CA file alone is trusted; errno
  // still holds the failing call's error for the log line.
  if (!written || !closed || std::rename(name.data(), path.c_str()) != 0) {
    POS_LOG("MQTT TLS: cannot write " << path << ": " << std::strerror(errno) << "; only "
                                      << caFile << " is trusted");
    ::unlink(name.data());
    return caFile;
  }
  return path;
}

MqttTls MqttTlsOptions(const std::string& caFile) {
  MqttTls tls;
  tls.verifyChain = true;
  tls.verifyHost = true;
  // Without a trust store the library loads OpenSSL's default locations:
  // the system store.
  if (!caFile.empty()) {
    // Rewritten on every call, so a change to the system store reaches the next client.
    tls.trustStore = WriteMqttTrustFile(caFile, platform::GetProgramDir() + "/mqtt-trust.pem");
  }
  return tls;
}

}  // namespace pos
