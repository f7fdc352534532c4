// The sound seam: play one wave file in the background, the way the alert
// sounds of new orders, cancellations and refund requests are played.
//
// PlaySoundAsync never waits for the sound: it starts it and returns. A
// missing file is written to the log and nothing plays (there is no system
// default sound in its place). The handler is replaceable, so tests record
// which files were played and the UI may route sounds elsewhere.
//
// The Linux player (platform/linux/sound.cpp) starts "paplay" (PulseAudio or
// PipeWire), or "aplay" (ALSA) when paplay is not installed, as a child
// process with no inherited descriptors, and reaps it from a small thread of
// its own, so the caller never waits and no zombie stays behind.
//
// Threads:
//   SetSoundHandler  any thread; a play already running finishes with the
//                    handler it started with.
//   PlaySoundAsync   any thread; the handler runs on the calling thread with
//                    no lock of this seam held and must not block.
#pragma once

#include <functional>
#include <string>

namespace pos::platform {

// Receives the full path of the wave file to play.
using SoundHandler = std::function<void(const std::string& path)>;

// Installs `handler`; nullptr puts the system player back.
void SetSoundHandler(SoundHandler handler);  // any thread

// Starts playing the wave file at `path` and returns at once.
void PlaySoundAsync(const std::string& path);  // any thread

}  // namespace pos::platform
