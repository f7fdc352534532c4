// The windowed part of the program's start-up and exit, kept apart from
// main.cpp so that the core-only build (no toolkit) links a version without
// windows (mainwindows_none.cpp).
#pragma once

// For the crash reporter: its closing message box becomes the toolkit's
// real box when there is a display to show it on, and stays a log line
// otherwise. Call on the main thread, before RunCrashReporter.
void PrepareCrashReporterBox();

// Start-up from the toolkit on: resource path and skin archive, the seams
// to the toolkit, the login window, the message loop until a window posts
// the quit message (or SIGTERM / SIGINT arrives); then the windows still
// open are closed and the worker threads get a bounded time to end. Returns
// at once, with a log line, when there is no display to show the login
// window on. The result is the program's exit status: 0, or 1 when the login
// window could not be built (skin.mvt missing or broken; a message box built
// without the skin says so first).
int RunWindows();
