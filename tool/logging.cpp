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
constexpr int kMaxBackupIndex = 100;
const char* const kPattern = "%D{%Y-%m-%d %H:%M:%S}[%p] - %m [%l]%n";

void AttachRollingFile(const char* loggerName, const std::string& path, log4cplus::LogLevel level) {
  log4cplus::SharedAppenderPtr appender(new log4cplus::RollingFileAppender(
      path, kMaxFileSize, kMaxBackupIndex, /*immediateFlush=*/true, /*createDirs=*/true));
  appender->setName(loggerName);
  appender->setLayout(std::unique_ptr<log4cplus::Layout>(new log4cplus::PatternLayout(kPattern)));
  log4cplus::Logger logger = log4cplus::Logger::getInstance(loggerName);
  logger.removeAllAppenders();
  logger.addAppender(appender);
  logger.setLogLevel(level);
}

}  // namespace

void InitLogging(const std::string& programDir) {
  log4cplus::initialize();
  log4cplus::helpers::LogLog::getLogLog()->setInternalDebugging(false);
  AttachRollingFile("morvanto_dispatch", programDir + "/log/pos.log", log4cplus::INFO_LOG_LEVEL);
  AttachRollingFile("morvanto_dispatch_error", programDir + "/log/pos_error.log",
                    log4cplus::ERROR_LOG_LEVEL);
}

void ShutdownLogging() {
  log4cplus::Logger::shutdown();
  log4cplus::deinitialize();
}

}  // namespace pos
