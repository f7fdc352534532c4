// Remembered password keys.
#include "network/rememberedpassword.h"

#include <cctype>

#include "network/md5.h"
#include "tool/logging.h"
#include "tool/settings.h"

namespace pos {
namespace {

const char kMark[] = "{MD5}";
// sizeof counts the closing NUL, hence the minus one: kMarkLength is 5.
constexpr std::size_t kMarkLength = sizeof kMark - 1;
constexpr std::size_t kKeyLength = 32;

}  // namespace

std::string PasswordKey(const std::string& password) {
  std::string key = Md5Hex(password);
  // Casting to unsigned char keeps toupper defined for every byte; upper case is what
  // IsRememberedPasswordKey accepts as hex digits.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

std::string RememberedPasswordKey(const std::string& password) { return kMark + PasswordKey(password); }

bool IsRememberedPasswordKey(const std::string& text) {
  if (text.size() != kMarkLength + kKeyLength || text.compare(0, kMarkLength, kMark) != 0) return false;
  for (std::size_t i = kMarkLength; i < text.size(); ++i) {
    const char c = text[i];
    // Lower-case hex is refused, so a typed password that merely looks like "{MD5}" plus
    // lower-case hex is still hashed as a password.
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

std::string SigningKey(const std::string& passwordOrRememberedKey) {
  if (IsRememberedPasswordKey(passwordOrRememberedKey)) return passwordOrRememberedKey.substr(kMarkLength);
  return PasswordKey(passwordOrRememberedKey);
}

int ConvertRememberedPasswords() {
  int converted = 0;
  for (const auto& [account, remembered] : GetUsers()) {
    // Empty entries hold no password and marked ones are already keys, so running this at every
    // start-up converts each account once.
    if (remembered.empty() || IsRememberedPasswordKey(remembered)) continue;
    SetUser(account, RememberedPasswordKey(remembered), true);
    ++converted;
  }
  if (converted > 0) {
    POS_LOG("remembered passwords of " << converted << " account(s) replaced by their keys");
  }
  return converted;
}

}  // namespace pos
