// The catalogue of settings keys with their defaults, and the start-up
// routine that loads the database and fills in every missing default.
//
// Flags are "1" (on) or "0" (off); a flag is on only when exactly "1".
#pragma once

#include <string>
#include <vector>

namespace pos {

// Keys with a built-in default, in the order start-up checks them.
inline constexpr const char* kSettingIsNewWaimaiVoice = "setting_is_new_waimai_voice";
inline constexpr const char* kSettingIsNewWaimaiAutoconfirm = "setting_is_new_waimai_autoconfirm";
inline constexpr const char* kSettingIsNewWaimaiDialog = "setting_is_new_waimai_dialog";
inline constexpr const char* kSettingIsNewWaimaiPrinter = "setting_is_new_waimai_printer";
inline constexpr const char* kSettingPrinterGuige = "setting_printer_guige";
inline constexpr const char* kSettingPrinterLianshu = "setting_printer_lianshu";
inline constexpr const char* kSettingPrinterLeixing = "setting_printer_leixing";
inline constexpr const char* kSettingPrinterUsb = "setting_printer_usb";
inline constexpr const char* kSettingPrinterWangkouIp = "setting_printer_wangkou_ip";
inline constexpr const char* kSettingPrinterQuhuoBig = "setting_printer_quhuo_big";
inline constexpr const char* kSettingPrinterDingdanhaoBig = "setting_printer_dingdanhao_big";
inline constexpr const char* kSettingPrinterXiadanshijianBig = "setting_printer_xiadanshijian_big";
inline constexpr const char* kSettingPrinterPeisongshijianBig = "setting_printer_peisongshijian_big";
inline constexpr const char* kSettingPrinterNameBig = "setting_printer_name_big";
inline constexpr const char* kSettingPrinterPhoneBig = "setting_printer_phone_big";
inline constexpr const char* kSettingPrinterAddressBig = "setting_printer_address_big";
inline constexpr const char* kSettingPrinterShangpinBig = "setting_printer_shangpin_big";
inline constexpr const char* kSettingPrinterMemoBig = "setting_printer_memo_big";
inline constexpr const char* kSettingPrinterPriceBig = "setting_printer_price_big";
inline constexpr const char* kSettingPrinterPayBig = "setting_printer_pay_big";
inline constexpr const char* kSettingIsNewWaimaiBiaoqianPrinter = "setting_is_new_waimai_biaoqian_printer";
inline constexpr const char* kSettingBiaoqianPrinterLeixing = "setting_biaoqian_printer_leixing";
inline constexpr const char* kSettingBiaoqianPrinterUsb = "setting_biaoqian_printer_usb";
inline constexpr const char* kSettingBiaoqianPrinterWangkouIp = "setting_biaoqian_printer_wangkou_ip";
inline constexpr const char* kSettingBiaoqianPrinterGuige = "setting_biaoqian_printer_guige";
inline constexpr const char* kSettingBiaoqianPrinterFangxiang = "setting_biaoqian_printer_fangxiang";
inline constexpr const char* kSettingBiaoqianPrinterIsType = "setting_biaoqian_printer_is_type";
inline constexpr const char* kSettingBiaoqianPrinterTypeIds = "setting_biaoqian_printer_type_ids";
inline constexpr const char* kSettingIsNewWaimaiChufangPrinter = "setting_is_new_waimai_chufang_printer";
inline constexpr const char* kSettingIsAutoStart = "setting_is_auto_start";
inline constexpr const char* kSettingIsAutoLogin = "setting_is_auto_login";
inline constexpr const char* kSettingIsRememberPassword = "setting_is_remember_password";
inline constexpr const char* kSettingIsCloseMin = "setting_is_close_min";
// While new orders wait to be confirmed by hand, their sound comes again
// every 30 seconds.
inline constexpr const char* kSettingIsNewWaimaiVoiceRepeat = "setting_is_new_waimai_voice_repeat";
// Written after the first successful login; no default.
inline constexpr const char* kLastLoginUsername = "last_login_username";

struct SettingDefault {
  const char* key;
  const char* value;  // nullptr: derived at start-up (autostart)
};

// All 33 keys in start-up order.
const std::vector<SettingDefault>& SettingDefaults();

// Opens the database, loads the stores, fills absent keys with their
// defaults, derives the autostart flag and writes the settings back. A
// db/pos.db that is not a database is first moved aside (see
// CSqlite3::MoveAsideIfNotDatabase) and the program starts on defaults.
void LoadSettings();

// What the login window tells the operator after LoadSettings moved a
// broken settings file aside; "" when it did not.
std::string DatabaseRecoveryNotice();

}  // namespace pos
