// CSettingUI: the settings page. (The page is filled in by the settings
// work; until then it leaves its controls as the layout made them.)
#include "control/csettingui.h"

CSettingUI::CSettingUI(CPaintManagerUI& pm, HWND owner) : pm_(pm), owner_(owner) {}

CSettingUI::~CSettingUI() = default;

void CSettingUI::InitSettingStatus() {}

bool CSettingUI::Notify(TNotifyUI&) { return false; }
