// The shell-open seam: hand a web address or a file to the desktop, the way
// the login and update windows open the vendor's web site and start a
// downloaded installer.
//
// On Linux the desktop's opener "xdg-open" is started as a child process
// with the target as its only argument; the caller does not wait for it,
// and a small thread of its own reaps it so no zombie stays behind. The
// handler is replaceable, so tests record what would have been opened.
//
// Threads:
//   SetShellOpenHandler  any thread; an open already running finishes with
//                        the handler it started with.
//   ShellOpen            any thread; the handler runs on the calling thread
//                        with no lock of this seam held and must not block.
#pragma once

#include <functional>
#include <string>

namespace pos::platform {

// Receives the address or path to open; true when the opener was started.
using ShellOpenHandler = std::function<bool(const std::string& target)>;

// Installs `handler`; nullptr puts the desktop opener back.
void SetShellOpenHandler(ShellOpenHandler handler);  // any thread

// Opens `target` (an http(s) address or a file path) with the desktop's
// default application and returns at once. False (logged) when nothing
// could be started, or the target is empty.
bool ShellOpen(const std::string& target);  // any thread

}  // namespace pos::platform
