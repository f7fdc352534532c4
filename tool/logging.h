// Logging set-up and the one logging macro every line of the program uses.
//
// Two rolling files beside the program: log/pos.log (logger
// "morvanto_dispatch", INFO) and log/pos_error.log (logger
// "morvanto_dispatch_error", ERROR; nothing is ever logged to it, so the file
// exists and stays empty). Every statement goes to "morvanto_dispatch" at INFO
// with the source file, line and the calling function's full signature.
//
// POS_LOG("text " << value << ...) looks the logger up by name, composes
// nothing when INFO is off, and otherwise composes into log4cplus's per-thread
// stream, so it is safe from any thread without a lock of its own.
// Chinese literals are written as UTF-8; the log files are UTF-8 text.
#pragma once

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <cstddef>
#include <string>

namespace pos {

// Sets up both appenders under programDir + "/log/". Call once, first.
void InitLogging(const std::string& programDir);

// Flushes and closes both files.
void ShutdownLogging();

// Text from outside (push payloads, platform replies) as it may appear in
// the log: at most `limit` bytes of it, never cut inside a UTF-8 character,
// followed by "…(N bytes)" when it was longer; bytes that are not UTF-8 and
// control characters (line feeds included, so no line can be forged) are
// written as \xNN.
std::string LogExcerpt(const std::string& text, std::size_t limit = 2048);

}  // namespace pos

#define POS_LOG(message_expr)                                                              \
  do {                                                                                     \
    log4cplus::Logger pos_log_logger_ =                                                    \
        log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("morvanto_dispatch"));               \
    if (pos_log_logger_.isEnabledFor(log4cplus::INFO_LOG_LEVEL)) {                         \
      log4cplus::tostringstream& pos_log_oss_ = log4cplus::detail::get_macro_body_oss();   \
      pos_log_oss_ << message_expr;                                                        \
      log4cplus::detail::macro_forced_log(pos_log_logger_, log4cplus::INFO_LOG_LEVEL,      \
                                          pos_log_oss_.str(), __FILE__, __LINE__,          \
                                          __PRETTY_FUNCTION__);                            \
    }                                                                                      \
  } while (0)
