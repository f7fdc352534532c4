// Answers the confirmation dialog (wnd/cconfirmwnd.h) in tests of other
// windows, without a window: every question is recorded and answered with
// the fixed answer (and, for a question that asks one, the fixed reason).
// Installed for the recorder's lifetime; the dialog is put back when it goes.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "wnd/cconfirmwnd.h"

namespace pos::test {

class ConfirmRecorder {
 public:
  explicit ConfirmRecorder(bool answer, std::string reason = "") {
    SetConfirmAnswerer([this, answer, reason = std::move(reason)](const ConfirmRequest& request, std::string* out) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      if (answer && out) *out = reason;
      return answer;
    });
  }
  ~ConfirmRecorder() { SetConfirmAnswerer(nullptr); }
  ConfirmRecorder(const ConfirmRecorder&) = delete;
  ConfirmRecorder& operator=(const ConfirmRecorder&) = delete;

  std::vector<ConfirmRequest> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ConfirmRequest> requests_;
};

}  // namespace pos::test
