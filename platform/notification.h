// The desktop notification seam: a short message in the desktop's
// notification area ("您有新的外卖订单"), and the operator's click on it.
//
// On Linux it is a call of org.freedesktop.Notifications.Notify on the
// session D-Bus (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; no bus
// is ever started). Everything runs on a thread of its own with
// asynchronous calls and time-outs (connecting 3 s, each call 3 s), so a
// notification server that does not answer never holds up the caller.
//
// What happens reaches the window through the window message seam
// (platform/windowmessage.h), with wParam = `tag` and lParam 0:
//   clickMessage    the operator clicked the notification (its default
//                   action, or its "查看订单" button)
//   failedMessage   it could not be shown: no session bus, no notification
//                   server, an error or no answer in time
// A message of 0 is not posted.
//
// Tests replace the implementation with SetNotificationHandler (a
// recorder), or point DBUS_SESSION_BUS_ADDRESS at a bus of their own.
//
// Threads: ShowDesktopNotification and SetNotificationHandler from any
// thread; they return at once. The handler runs on the calling thread.
// The messages are posted from the notification thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/windowmessage.h"

namespace pos::platform {

struct DesktopNotification {
  std::string summary;  // UTF-8, one line
  std::string body;     // UTF-8
  // How long the desktop shows it, in milliseconds; -1: the desktop's choice.
  int timeoutMs = -1;
  WindowHandle window = nullptr;
  unsigned clickMessage = 0;
  unsigned failedMessage = 0;
  std::uintptr_t tag = 0;
};

// Hands `notification` to the desktop and returns at once.
void ShowDesktopNotification(const DesktopNotification& notification);

using NotificationHandler = std::function<void(const DesktopNotification& notification)>;

// Replaces the implementation; nullptr puts the D-Bus one back.
void SetNotificationHandler(NotificationHandler handler);

}  // namespace pos::platform
