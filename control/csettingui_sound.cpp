// CSettingUI: the alert sounds on the order handling sub-page. Each "试听"
// button (setting_sound_test_<code>) plays its sound from music/ exactly as
// an order event plays it, fallback included; "setting_sound_state" tells
// the operator when this machine has no way to make a sound.
#include <string>

#include "control/csettingui.h"
#include "platform/programdir.h"
#include "platform/sound.h"
#include "tool/alertsounds.h"
#include "tool/logging.h"

void CSettingUI::ShowSoundState() {
  const std::string problem = pos::platform::AudioOutputProblem();
  CControlUI* state = Control("setting_sound_state");
  const CDuiString text = CDuiString::FromUtf8(problem);
  // logged when it is first seen, not at every test sound
  if (!problem.empty() && (!state || state->GetText() != text)) POS_LOG("no sound can be heard: " << problem);
  if (state) {
    state->SetText(text);
    state->SetVisible(!problem.empty());
  }
}

bool CSettingUI::OnSoundTest(CControlUI* sender) {
  for (const pos::AlertSound& sound : pos::kAlertSounds) {
    if (sender->GetName() != CDuiString::FromUtf8("setting_sound_test_" + std::to_string(sound.code))) continue;
    pos::platform::PlayAlertSound(pos::platform::GetProgramDir() + sound.file);
    // a device that went away since the page was filled shows now
    ShowSoundState();
    return true;
  }
  return false;
}
