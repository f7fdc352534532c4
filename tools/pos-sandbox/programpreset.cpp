// Writing the demo's printer and login settings into a program's database.
#include "programpreset.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "network/rememberedpassword.h"
#include "tool/logging.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"

namespace sandbox {

bool PresetProgram(const PresetOptions& o, std::string* error) {
  if (o.program_dir.empty() || o.receipt_ip.empty() || o.kitchen_ip.empty() ||
      o.label_ip.empty()) {
    *error = "the program directory and the three printer addresses are needed";
    return false;
  }
  // The mkdir result is not checked; the stat below accepts a directory that already existed.
  mkdir(o.program_dir.c_str(), 0755);
  struct stat st {};
  if (stat(o.program_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "no directory " + o.program_dir;
    return false;
  }
  // Must come before LoadSettings so the settings code opens this directory's database rather than
  // another home.
  setenv("POS_HOME", o.program_dir.c_str(), 1);
  pos::LoadSettings();

  // Each value is passed with `false`; SaveAllParams below then writes them, and its failure is
  // the one reported.
  pos::SetParam(pos::kSettingIsNewWaimaiPrinter, "1", false);
  pos::SetParam(pos::kSettingPrinterLeixing, "wangkou", false);
  pos::SetParam(pos::kSettingPrinterWangkouIp, o.receipt_ip, false);
  pos::SetParam(pos::kSettingIsNewWaimaiBiaoqianPrinter, "1", false);
  pos::SetParam(pos::kSettingBiaoqianPrinterLeixing, "wangkou", false);
  pos::SetParam(pos::kSettingBiaoqianPrinterWangkouIp, o.label_ip, false);
  pos::SetParam(pos::kSettingIsNewWaimaiChufangPrinter, "1", false);
  pos::SetParam(pos::kSettingIsRememberPassword, "1", false);
  pos::SetParam(pos::kLastLoginUsername, o.account, false);
  if (!pos::SaveAllParams()) {
    *error = "the settings could not be saved in " + o.program_dir + "/db/pos.db";
    return false;
  }

  // The kitchen printer is added only when no existing kitchen printer has this address, so
  // repeated runs do not add duplicates.
  bool haveKitchen = false;
  for (const pos::ChufangPrinter& p : pos::GetChufangPrinters())
    haveKitchen = haveKitchen || p.ip == o.kitchen_ip;
  if (!haveKitchen) {
    pos::ChufangPrinter kitchen;
    // The current time in seconds, as text, is stored as the printer's date.
    kitchen.date = std::to_string(std::time(nullptr));
    kitchen.name = "厨房打印机（演示）";
    kitchen.ip = o.kitchen_ip;
    kitchen.guige = "80";
    kitchen.fendan = "0";
    kitchen.fenlei = "0";
    pos::AddChufangPrinter(kitchen, true);
  }
  // Stores the key derived from the password by the program's own remembered-password code rather
  // than the password itself.
  pos::SetUser(o.account, pos::RememberedPasswordKey(o.password), true);
  POS_LOG("program settings in " << o.program_dir << " prepared for the demo: receipt "
                                 << o.receipt_ip << ", kitchen " << o.kitchen_ip << ", label "
                                 << o.label_ip);
  return true;
}

}  // namespace sandbox
