// The sound seam: play one wave file in the background, the way the alert
// sounds of new orders, cancellations and refund requests are played.
//
// Two levels:
//   PlaySoundAsync(path)  plays exactly that file. A missing file is written
//                         to the log and nothing plays.
//   PlayAlertSound(path)  makes sure the operator hears something: a file
//                         that is missing, unreadable or not a PCM wave file
//                         is replaced by a sound of the freedesktop sound
//                         theme ("message-new-instant", "bell", ... under
//                         $XDG_DATA_HOME and $XDG_DATA_DIRS, sounds/freedesktop/
//                         stereo/) or, when the theme is not installed, by a
//                         beep the program writes itself; each replaced file
//                         is logged once. Then it plays as PlaySoundAsync.
// Neither waits for the sound: it starts and returns. The handler is
// replaceable, so tests record which files were played (after the choice
// of PlayAlertSound) and the UI may route sounds elsewhere.
//
// The Linux player (platform/linux/sound.cpp) starts "paplay" (PulseAudio
// or PipeWire), "pw-play" or "aplay" (ALSA, wave files only), the first
// that is installed and plays the file, as child processes with no
// inherited descriptors, from a small thread of its own, so the caller
// never waits and no zombie stays behind. When none can play a file, it
// tries the beep; when there is no audio output at all, that is logged once.
//
// Threads:
//   SetSoundHandler     any thread; a play already running finishes with the
//                       handler it started with.
//   PlaySoundAsync,     any thread; the handler runs on the calling thread
//   PlayAlertSound      with no lock of this seam held and must not block.
//   AlertSoundFor       any thread.
//   AudioOutputProblem  any thread; looks at the file system only.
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

// What PlayAlertSound plays for `path`: `path` itself when it is a readable
// PCM wave file with sound data, else the theme sound or the beep file.
// Logs each replaced path once per process.
std::string AlertSoundFor(const std::string& path);  // any thread

// PlaySoundAsync(AlertSoundFor(path)).
void PlayAlertSound(const std::string& path);  // any thread

// Why no sound can be heard on this machine, for the operator (UTF-8), or
// "" when a player and an audio output are there. An output is a sound
// server's socket (PULSE_SERVER, $XDG_RUNTIME_DIR/pulse/native or
// $XDG_RUNTIME_DIR/pipewire-0) or an ALSA playback device (snd/pcmC*D*p
// under POS_DEV_ROOT or /dev).
std::string AudioOutputProblem();  // any thread

}  // namespace pos::platform
