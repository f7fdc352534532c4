// Preparing a program directory for the demo: the settings in its database
// are set so that every order prints on the virtual printers, and the demo
// account is remembered so the login window opens filled in.
//
//   receipt printer   setting_printer_leixing "wangkou", its address
//   labels            setting_biaoqian_printer_leixing "wangkou", its address
//   kitchen           one kitchen printer at its address (58/80: 80 mm,
//                     one ticket per order, all goods), added unless a
//                     kitchen printer with that address exists
//   new orders print  receipt, labels and kitchen tickets switched on
//   login             the account and its password remembered, and named as
//                     the last login
//
// It uses the program's own settings code on the database of `program_dir`
// (POS_HOME is set to it for this process), so the program reads exactly
// what was written. Other settings keep their values.
//
// Threads: the calling thread only; the program must not be running.
#pragma once

#include <string>

namespace sandbox {

struct PresetOptions {
  std::string program_dir;
  std::string receipt_ip;
  std::string kitchen_ip;
  std::string label_ip;
  std::string account = "demo";
  std::string password = "demo123";
};

// False with the reason in `error` when the settings could not be saved.
bool PresetProgram(const PresetOptions& options, std::string* error);

}  // namespace sandbox
