// Remembered passwords: what the login window keeps of a password when the
// operator asks it to remember one.
//
// Requests are signed with the password's key, the upper-case hex MD5 of
// its bytes; nothing after the login needs the password itself. So the
// remembered accounts (pos_user) hold "{MD5}" + that key, never the
// password: anyone who reads the database learns no password the operator
// may use elsewhere. The mark tells a remembered key from a typed password
// wherever one of them is handed on (the login credentials carry either).
//
// Threads: any (pure functions; ConvertRememberedPasswords uses the
// thread-safe account store).
#pragma once

#include <string>

namespace pos {

// Upper-case hex MD5 of the password's bytes.
std::string PasswordKey(const std::string& password);

// "{MD5}" + PasswordKey(password).
std::string RememberedPasswordKey(const std::string& password);

// True for exactly "{MD5}" followed by 32 upper-case hex digits.
bool IsRememberedPasswordKey(const std::string& text);

// The key a request is signed with: the key inside a remembered key, or
// PasswordKey of a typed password.
std::string SigningKey(const std::string& passwordOrRememberedKey);

// Start-up: remembered accounts written by earlier versions (plain
// passwords) are rewritten as remembered keys and saved. Returns how many
// were converted.
int ConvertRememberedPasswords();

}  // namespace pos
