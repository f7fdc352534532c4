// Plugs the UI toolkit behind the core's seams, so code below the UI (print
// jobs, the push client, the crash reporter) reaches real windows:
//
//   platform/windowmessage.h  PostWindowMessage → the toolkit's PostMessage
//                             (the handle is the window's HWND)
//   platform/messagebox.h     ShowMessageBox → the toolkit's modal message
//                             box, carried to the UI thread; with no display
//                             the seam's default (a log line) answers
//
// RestoreDefaultSeams puts the core's defaults back (the program's exit,
// once no message loop runs any more).
//
// Threads: call from the UI thread (the thread that runs the message loop);
// the installed functions themselves serve any thread.
#pragma once

namespace toolkitseams {

void InstallWindowMessagePoster();
void InstallMessageBox();
void RestoreDefaultSeams();

}  // namespace toolkitseams
