// The four alert sounds the project ships (music/, made by
// scripts/make-alert-sounds.sh): each is a PCM wave file the system players
// take, short enough to be spaced 8 s apart, small, and not silent; the
// build puts the same bytes beside the program.
//
// The wave reader here is the test's own, written from the RIFF layout, so
// the program's check of wave files is not what judges its own files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/sandbox.h"
#include "tool/alertsounds.h"

namespace pos::test {
namespace {

struct Wave {
  std::uint16_t format = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::vector<std::int16_t> samples;  // 16-bit mono samples
};

std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
         static_cast<unsigned char>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Reads the format and, for 16-bit data, the samples; "" or what is wrong.
std::string ReadWave(const std::string& bytes, Wave* wave) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return "no RIFF/WAVE header";
  if (U32(bytes, 4) + 8 != bytes.size()) return "RIFF size " + std::to_string(U32(bytes, 4)) + " does not match the file";
  bool haveFormat = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = U32(bytes, at + 4);
    if (at + 8 + size > bytes.size()) return "chunk " + id + " runs past the end";
    if (id == "fmt ") {
      wave->format = U16(bytes, at + 8);
      wave->channels = U16(bytes, at + 10);
      wave->rate = U32(bytes, at + 12);
      wave->bits = U16(bytes, at + 22);
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) return "data before fmt";
      if (wave->bits != 16) return "not 16-bit";
      for (std::size_t i = 0; i + 1 < size; i += 2)
        wave->samples.push_back(static_cast<std::int16_t>(U16(bytes, at + 8 + i)));
      return "";
    }
    at += 8 + size + (size & 1);
  }
  return "no data chunk";
}

TEST(AlertSoundFilesTest, EachShippedSoundIsAShortAudibleMonoPcmWave) {
  std::set<std::string> contents;
  std::vector<AlertSound> shipped(std::begin(kAlertSounds), std::end(kAlertSounds));
  shipped.insert(shipped.end(), std::begin(kAttentionSounds), std::end(kAttentionSounds));
  for (const AlertSound& sound : shipped) {
    SCOPED_TRACE(sound.file);
    const std::string source = std::string(POS_SOURCE_DIR) + sound.file;
    ASSERT_TRUE(FileExists(source));
    const std::string bytes = ReadFile(source);
    // small enough for the repository
    EXPECT_LE(bytes.size(), 150u * 1000u);

    Wave wave;
    ASSERT_EQ(ReadWave(bytes, &wave), "");
    EXPECT_EQ(wave.format, 1) << "PCM";
    EXPECT_EQ(wave.channels, 1);
    EXPECT_TRUE(wave.rate == 16000 || wave.rate == 22050) << wave.rate;

    // 0.5 s at least to be noticed; at most 8 s, the spacing of alerts, so
    // that sounds never run into each other
    const double seconds = static_cast<double>(wave.samples.size()) / wave.rate;
    EXPECT_GE(seconds, 0.5);
    EXPECT_LE(seconds, 8.0);

    // Loud: a peak near full scale and a clearly non-zero average level
    // (a silent or near-silent file fails both).
    int peak = 0;
    double energy = 0;
    for (std::int16_t s : wave.samples) {
      peak = std::max(peak, std::abs(static_cast<int>(s)));
      energy += static_cast<double>(s) * s;
    }
    const double rms = std::sqrt(energy / std::max<std::size_t>(1, wave.samples.size()));
    EXPECT_GE(peak, 16384) << "peak below half of full scale";
    EXPECT_GE(rms, 1000.0) << "average level too low";

    // The sound starts at once: something is heard within the first 0.3 s.
    int earlyPeak = 0;
    for (std::size_t i = 0; i < wave.samples.size() && i < wave.rate * 3 / 10; ++i)
      earlyPeak = std::max(earlyPeak, std::abs(static_cast<int>(wave.samples[i])));
    EXPECT_GE(earlyPeak, 8192);

    contents.insert(bytes);
    // the build copies the same file beside the program
    const std::string built = std::string(POS_BINARY_DIR) + sound.file;
    ASSERT_TRUE(FileExists(built));
    EXPECT_TRUE(ReadFile(built) == bytes) << "the copy beside the program differs";
  }
  // different sounds, so the operator can tell the events apart
  EXPECT_EQ(contents.size(), shipped.size());
}

}  // namespace
}  // namespace pos::test
