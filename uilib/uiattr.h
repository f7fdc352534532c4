// Parsing of layout attribute values: booleans, integers, "l,t,r,b"
// rectangles, "w,h" sizes, colours ("#AARRGGBB", "#RRGGBB", "0xAARRGGBB")
// and attribute lists (name="value" name2='value2'). Each parser returns
// false for malformed text and leaves its output untouched. Pure functions.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "uilib/uidefs.h"

namespace uilib {

bool ParseBool(const std::string& s, bool* out);
bool ParseInt(const std::string& s, int* out);
bool ParseRect(const std::string& s, RECT* out);
bool ParseSize(const std::string& s, SIZE* out);
bool ParseColor(const std::string& s, DWORD* out);
// name="value" pairs separated by blanks; quotes may be " or '.
bool ParseAttributeList(const std::string& s, std::vector<std::pair<std::string, std::string>>* out);

}  // namespace uilib
