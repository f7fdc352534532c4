// Records the message boxes the code under test shows, instead of showing
// them, and answers each with a fixed button. Installed for the recorder's
// lifetime; the default handler is put back when it goes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/messagebox.h"

namespace pos::test {

class MessageBoxRecorder {
 public:
  struct Box {
    std::string text;
    std::string caption;
    unsigned type;
  };

  explicit MessageBoxRecorder(int answer = pos::platform::kIdOk) {
    pos::platform::SetMessageBoxHandler(
        [this, answer](const std::string& text, const std::string& caption, unsigned type) {
          std::lock_guard<std::mutex> lock(mutex_);
          boxes_.push_back(Box{text, caption, type});
          return answer;
        });
  }
  ~MessageBoxRecorder() { pos::platform::SetMessageBoxHandler(nullptr); }
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  std::vector<Box> boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Box> boxes_;
};

}  // namespace pos::test
