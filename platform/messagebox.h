// The message box seam: how code below the UI (print jobs, port discovery)
// asks the operator to acknowledge a text, without knowing the UI toolkit.
//
// The program installs a handler once its window loop runs; the handler
// shows the toolkit's own modal box on the UI thread, and a worker that asks
// waits for the answer, as a blocking box would. Until a handler is
// installed (start-up, tools, tests that do not care) the default handler
// only writes the text to the log and answers IDOK. Tests install a recorder.
//
// Threads:
//   SetMessageBoxHandler  any thread. The new handler is used by every call
//                         that starts after it returns; a call already
//                         running finishes with the handler it started with.
//   ShowMessageBox        any thread, any number at once. The handler runs
//                         on the calling thread with no lock of this seam
//                         held, so a handler may block (waiting for the UI
//                         thread) or itself call SetMessageBoxHandler.
#pragma once

#include <functional>
#include <string>

namespace pos::platform {

// The two values the program uses: the OK button only, and its answer.
inline constexpr unsigned kMbOk = 0;  // MB_OK
inline constexpr int kIdOk = 1;       // IDOK

// type: the Windows MB_* flags value (e.g. 0 = MB_OK); returns the button id (1 = IDOK).
using MessageBoxHandler =
    std::function<int(const std::string& text, const std::string& caption, unsigned type)>;

// Installs `handler`; nullptr puts the default (log and answer IDOK) back.
void SetMessageBoxHandler(MessageBoxHandler handler);  // any thread; nullptr = default

// Shows a box and returns the button the operator chose. The program's
// handler gives the box the window in front, or else the main window, as
// its owner (it stays above that window and is centred on it).
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned type);  // any thread

}  // namespace pos::platform
