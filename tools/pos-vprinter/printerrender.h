// Draws a decoded receipt or label as a PNG (cairo + pango), so a person can
// look at what the printer would have printed: receipts 576 dots wide (80 mm
// paper at 8 dots per mm; 58 mm receipts simply use the left part), labels at
// their SIZE in dots.
#pragma once

#include <string>

#include "printerdecoder.h"

namespace vprinter {

bool RenderPng(const Document& document, const std::string& path);

}  // namespace vprinter
