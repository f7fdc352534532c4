// The toolkit's logging macro. uilib is a library of its own and does not
// include the program's tool/ headers, so it logs through log4cplus directly,
// to the same logger and in the same shape as the rest of the program:
// logger "morvanto_dispatch", level INFO, with the source file, line and the
// calling function's full signature. Safe from any thread.
#pragma once

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#define UI_LOG(message_expr)                                                               \
  do {                                                                                     \
    log4cplus::Logger ui_log_logger_ =                                                     \
        log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("morvanto_dispatch"));               \
    if (ui_log_logger_.isEnabledFor(log4cplus::INFO_LOG_LEVEL)) {                          \
      log4cplus::tostringstream& ui_log_oss_ = log4cplus::detail::get_macro_body_oss();    \
      ui_log_oss_ << message_expr;                                                         \
      log4cplus::detail::macro_forced_log(ui_log_logger_, log4cplus::INFO_LOG_LEVEL,       \
                                          ui_log_oss_.str(), __FILE__, __LINE__,           \
                                          __PRETTY_FUNCTION__);                            \
    }                                                                                      \
  } while (0)
