// Settings defaults and LoadSettings.
#include "tool/settingscatalogue.h"

#include "platform/autostart.h"
#include "tool/csqlite3.h"
#include "tool/settings.h"

namespace pos {

// The table is built once on first call. The one entry with a null value is computed by
// LoadSettings instead of taking a default.
const std::vector<SettingDefault>& SettingDefaults() {
  static const std::vector<SettingDefault> table = {
      {kSettingIsNewWaimaiVoice, "1"},
      {kSettingIsNewWaimaiAutoconfirm, "1"},
      {kSettingIsNewWaimaiDialog, "1"},
      {kSettingIsNewWaimaiPrinter, "1"},
      {kSettingPrinterGuige, "58"},
      {kSettingPrinterLianshu, "1"},
      {kSettingPrinterLeixing, "auto"},
      {kSettingPrinterUsb, ""},
      {kSettingPrinterWangkouIp, ""},
      {kSettingPrinterQuhuoBig, "0"},
      {kSettingPrinterDingdanhaoBig, "0"},
      {kSettingPrinterXiadanshijianBig, "0"},
      {kSettingPrinterPeisongshijianBig, "0"},
      {kSettingPrinterNameBig, "0"},
      {kSettingPrinterPhoneBig, "0"},
      {kSettingPrinterAddressBig, "0"},
      {kSettingPrinterShangpinBig, "0"},
      {kSettingPrinterMemoBig, "0"},
      {kSettingPrinterPriceBig, "0"},
      {kSettingPrinterPayBig, "0"},
      {kSettingIsNewWaimaiBiaoqianPrinter, "0"},
      {kSettingBiaoqianPrinterLeixing, "usb"},
      {kSettingBiaoqianPrinterUsb, ""},
      {kSettingBiaoqianPrinterWangkouIp, ""},
      {kSettingBiaoqianPrinterGuige, "40*30mm"},
      {kSettingBiaoqianPrinterFangxiang, "1"},
      {kSettingBiaoqianPrinterIsType, "0"},
      {kSettingBiaoqianPrinterTypeIds, ""},
      {kSettingIsNewWaimaiChufangPrinter, "1"},
      {kSettingIsAutoStart, nullptr},
      {kSettingIsAutoLogin, "0"},
      {kSettingIsRememberPassword, "1"},
      {kSettingIsCloseMin, "1"},
      {kSettingIsNewWaimaiVoiceRepeat, "1"},
  };
  return table;
}

namespace {

// Set only by LoadSettings; stays empty when nothing was moved aside.
std::string& RecoveryNotice() {
  static std::string notice;
  return notice;
}

}  // namespace

// Returns a copy; empty means no recovery took place.
std::string DatabaseRecoveryNotice() { return RecoveryNotice(); }

void LoadSettings() {
  // A settings file that is not a database would otherwise leave every
  // choice (printing included) off without a word.
  const std::string aside = CSqlite3::MoveAsideIfNotDatabase();
  if (!aside.empty()) {
    // Only the file name after the last '/' is shown. With no '/', rfind gives npos and npos + 1
    // wraps to 0, so the whole string is kept: "a/b" shows "b", "b" shows "b".
    RecoveryNotice() = "设置文件已损坏，已另存为 " + aside.substr(aside.rfind('/') + 1) +
                       "，所有设置已恢复为默认值，请重新检查打印设置。";
  }
  CSqlite3 db;
  // The defaults loop must come after this call. SetParamIfAbsent keeps any key already present,
  // so values loaded here win over the defaults.
  db.InitConfig();  // whatever it loaded stays loaded, even on failure

  // Only missing keys receive their default. A stored "0" stays "0".
  for (const SettingDefault& d : SettingDefaults()) {
    if (d.value) {
      SetParamIfAbsent(d.key, d.value);
    } else {
      // Not a stored choice: the autostart entry's existence decides.
      SetParam(d.key, platform::AutostartEntryExists() ? "1" : "0", false);
    }
  }
  // One save writes every default filled in above and the autostart value together, instead of one
  // database write per key.
  SaveAllParams();
}

}  // namespace pos
