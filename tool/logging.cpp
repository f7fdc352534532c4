// Logging set-up: two rolling file appenders with one pattern.
#include "tool/logging.h"

#include <log4cplus/fileappender.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/log4cplus.h>

#include <memory>

namespace pos {
namespace {

// 200 MiB per file, 100 numbered backups.
constexpr long kMaxFileSize = 209715200L;
// With the 200 MiB size above, this allows about 20 GiB of backups per log before the oldest file
// is dropped.
constexpr int kMaxBackupIndex = 100;
// Each record is local date and time, the level in brackets, the message, then the source location
// from %l and a newline.
const char* const kPattern = "%D{%Y-%m-%d %H:%M:%S}[%p] - %m [%l]%n";

// Both loggers are set up through this one routine, so they share the size limits and the pattern.
void AttachRollingFile(const char* loggerName, const std::string& path, log4cplus::LogLevel level) {
  log4cplus::SharedAppenderPtr appender(new log4cplus::RollingFileAppender(
      path, kMaxFileSize, kMaxBackupIndex, /*immediateFlush=*/true, /*createDirs=*/true));
  appender->setName(loggerName);
  appender->setLayout(std::unique_ptr<log4cplus::Layout>(new log4cplus::PatternLayout(kPattern)));
  log4cplus::Logger logger = log4cplus::Logger::getInstance(loggerName);
  // Clearing the logger's appenders first means a second set-up replaces the file output instead
  // of writing every record twice.
  logger.removeAllAppenders();
  logger.addAppender(appender);
  logger.setLogLevel(level);
}

}  // namespace

void InitLogging(const std::string& programDir) {
  // The library is initialised before any logger or appender is created.
  log4cplus::initialize();
  log4cplus::helpers::LogLog::getLogLog()->setInternalDebugging(false);
  AttachRollingFile("morvanto_dispatch", programDir + "/log/pos.log", log4cplus::INFO_LOG_LEVEL);
  AttachRollingFile("morvanto_dispatch_error", programDir + "/log/pos_error.log",
                    log4cplus::ERROR_LOG_LEVEL);
}

// Both the byte count and the limit are checked before a character is copied, so the excerpt never
// cuts into a character. With limit 5, "ab\ncd" copies "ab"; the line feed's escape needs 4 more
// bytes (6 > 5), so copying stops and the result is "ab…(5 bytes)". The suffix comes on top of the
// limit.
std::string LogExcerpt(const std::string& text, std::size_t limit) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size() && out.size() < limit) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A byte from 0x80 to 0xBF, or from 0xF8 up, cannot start a character and gets length 0, which
    // marks it invalid.
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool valid = len > 0 && i + len <= text.size();
    for (std::size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (valid && len == 2) valid = c >= 0xC2;  // no overlong forms
    if (valid && len == 3) {
      const unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
      // E0 followed by a byte below A0 is an overlong form; ED followed by A0 or above encodes a
      // UTF-16 surrogate.
      valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogates
    }
    if (valid && len == 4) {
      const unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
      // Lead bytes F5..F7 pass the mask but are rejected here; F0 below 90 is overlong, and F4 at
      // 90 or above is beyond U+10FFFF.
      valid = c <= 0xF4 && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    // Tab, carriage return, line feed and DEL are escaped like any other invalid byte.
    if (valid && len == 1 && (c < 0x20 || c == 0x7F)) valid = false;
    // Only the lead byte is escaped; the bytes after it are read again as characters of their own.
    if (!valid) len = 1;
    if (out.size() + (valid ? len : 4) > limit) break;
    if (valid) {
      out.append(text, i, len);
    } else {
      static const char* const hex = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
    i += len;
  }
  if (i < text.size()) out += "…(" + std::to_string(text.size()) + " bytes)";
  return out;
}

void ShutdownLogging() {
  // Loggers are shut down, which closes their files, before the library is deinitialised.
  log4cplus::Logger::shutdown();
  log4cplus::deinitialize();
}

}  // namespace pos
