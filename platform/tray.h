// The tray seam: an icon in the desktop's notification area that stands
// for a hidden window, with a tip, a left click that brings the window back
// and a menu with one command ("退出").
//
// On Linux the icon is a StatusNotifierItem on the session D-Bus (with its
// menu exported as com.canonical.dbusmenu), registered with the desktop's
// org.kde.StatusNotifierWatcher. AddTrayIcon is true only when a watcher
// took the item and reports a tray host that shows it; otherwise nothing is
// left on the bus and the caller must keep its window reachable (minimise
// instead of hiding). The session bus is the one DBUS_SESSION_BUS_ADDRESS
// names, else $XDG_RUNTIME_DIR/bus; no bus is ever started.
//
// What the icon reports reaches the window through the window message seam
// (platform/windowmessage.h), posted with wParam 0:
//   icon.callbackMessage, lParam kTrayLeftButtonDown   the item was activated
//                                                      (left click), or the
//                                                      tray host went away,
//                                                      so the window must
//                                                      come back
//   icon.callbackMessage, lParam kTrayRightButtonDown  the host asks for the
//                                                      item's own context menu
//   icon.exitCommand, lParam 0                         "退出" chosen in the
//                                                      host's menu
//
// Tests replace the implementation with SetTrayHandler (a recorder that
// needs no session bus), or point DBUS_SESSION_BUS_ADDRESS at a bus of
// their own.
//
// Threads: every function may be called from any thread. The D-Bus side
// runs on a thread of its own; AddTrayIcon and RemoveTrayIcon wait for it
// (AddTrayIcon at most about two seconds per bus call when a peer hangs).
// The messages are posted from that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/windowmessage.h"

namespace pos::platform {

// The mouse messages a tray callback carries in lParam.
inline constexpr std::intptr_t kTrayLeftButtonDown = 0x0201;   // WM_LBUTTONDOWN
inline constexpr std::intptr_t kTrayRightButtonDown = 0x0204;  // WM_RBUTTONDOWN

// The icon record: what the icon shows and where its events go.
struct TrayIcon {
  WindowHandle window = nullptr;
  unsigned callbackMessage = 0;
  std::string tip;  // UTF-8; also the item's title
  // The picture, row by row, one 0xAARRGGBB value per pixel (alpha not
  // premultiplied); may be empty.
  int iconWidth = 0;
  int iconHeight = 0;
  std::vector<std::uint32_t> iconArgb;
  std::string exitText;  // the menu's one item, UTF-8
  unsigned exitCommand = 0;
};

// Shows the icon for `icon.window` (replacing one shown for it before).
// True when a tray host shows it.
bool AddTrayIcon(const TrayIcon& icon);

// Takes the icon of `window` away; nothing happens when it has none.
void RemoveTrayIcon(WindowHandle window);

using TrayAdder = std::function<bool(const TrayIcon& icon)>;
using TrayRemover = std::function<void(WindowHandle window)>;

// Replaces the implementation; two nullptrs put the D-Bus one back.
void SetTrayHandler(TrayAdder add, TrayRemover remove);

}  // namespace pos::platform
