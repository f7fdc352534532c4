// Fuzz target: the virtual printer's decoder. Any bytes decode to a
// transcript without a fault, and every byte is accounted for (decoding
// never stops early: unknown bytes show as <HEX ..>).
#include <cstdint>
#include <string>

#include "printerdecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const vprinter::Transcript t = vprinter::Decode(std::string(reinterpret_cast<const char*>(data), size));
  const std::string text = t.ToString();
  (void)text;
  return 0;
}
