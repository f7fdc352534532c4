// The four alert sounds: which wave file under the program directory each
// sound code plays, and what it announces.
//
//   code 1  music/waimai_new.wav       a new order, to be confirmed by hand
//   code 2  music/waimai_new_auto.wav  a new order the program confirmed
//   code 3  music/waimai_quxiao.wav    the customer cancelled an order
//   code 4  music/waimai_tuikuan.wav   the customer asks for a refund
//   code 5  music/printer_fault.wav    a printer cannot print the jobs waiting
//                                      for it (repeated now and then)
//   code 6  music/push_lost.wav        the push connection has been down for
//                                      a minute
//   code 7  music/forced_logout.wav    the platform ended the login
//
// The files are made by scripts/make-alert-sounds.sh and copied beside the
// program by the build.
#pragma once

#include <string>

namespace pos {

struct AlertSound {
  int code;
  const char* file;   // relative to the program directory, starting with "/"
  const char* title;  // what it announces, for the operator (UTF-8)
};

inline constexpr AlertSound kAlertSounds[] = {
    {1, "/music/waimai_new.wav", "新订单（手动接单）"},
    {2, "/music/waimai_new_auto.wav", "新订单（已自动接单）"},
    {3, "/music/waimai_quxiao.wav", "订单取消"},
    {4, "/music/waimai_tuikuan.wav", "退款申请"},
};

// Not order events like the above, so they have no 试听 buttons of their own.
inline constexpr AlertSound kPrinterFaultSound = {5, "/music/printer_fault.wav", "打印机无法打印"};
inline constexpr AlertSound kPushLostSound = {6, "/music/push_lost.wav", "订单推送已断开"};
inline constexpr AlertSound kForcedLogoutSound = {7, "/music/forced_logout.wav", "已退出登录"};
inline constexpr AlertSound kAttentionSounds[] = {kPrinterFaultSound, kPushLostSound, kForcedLogoutSound};

// The file of sound `code` relative to the program directory; null for an
// unknown code.
inline const char* AlertSoundFile(int code) {
  for (const AlertSound& sound : kAlertSounds)
    if (sound.code == code) return sound.file;
  for (const AlertSound& sound : kAttentionSounds)
    if (sound.code == code) return sound.file;
  return nullptr;
}

}  // namespace pos
