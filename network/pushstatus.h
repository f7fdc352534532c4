// What the operator sees of the push connection: whether it is up, since
// when, and when the last order came. The push client sets it and posts
// WM_PUSH_STATUS to the main window, which shows it under the order tabs.
//
// Threads: every function may be called from any thread.
#pragma once

#include <ctime>

namespace pos {

struct PushStatus {
  enum class Link { kConnecting, kConnected, kReconnecting };
  Link link = Link::kConnecting;
  std::time_t since = 0;      // when the link entered this state
  std::time_t lastOrder = 0;  // when the last new order arrived; 0: none yet
};

// Records a change of the link; false when it was in that state already.
bool SetPushLink(PushStatus::Link link);
void NotePushOrder();
PushStatus GetPushStatus();
// A new login starts afresh: connecting, no order yet.
void ResetPushStatus();

}  // namespace pos
