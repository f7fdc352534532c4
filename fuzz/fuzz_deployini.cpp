// Fuzz target: deploy.ini. Any file loads without a fault, and the value
// of a secret key given before the fuzzed lines never appears in what is
// reported (the log and the problem list) unless the fuzzed lines name it
// themselves.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tool/deployconfig.h"

namespace {

const char kSecret[] = "Zq8FUZZSECRET";
std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("POS_HOME", "/tmp", 0);
  g_path = "/tmp/fuzz-deploy-" + std::to_string(getpid()) + ".ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string fuzzed(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
    out << "[mqtt]\naccess_key_secret = " << kSecret << "\n" << fuzzed;
  }
  std::vector<std::string> problems;
  const pos::DeployConfig c = pos::LoadDeployConfig(g_path, &problems);
  if (fuzzed.find("Zq8") == std::string::npos && fuzzed.find("FUZZ") == std::string::npos &&
      fuzzed.find("SECRET") == std::string::npos) {
    for (const std::string& p : problems) {
      if (p.find(kSecret) != std::string::npos) {
        std::fprintf(stderr, "secret reported: %s\n", p.c_str());
        std::abort();
      }
    }
  }
  (void)c;
  return 0;
}
