// Text building for the crash handler, safe inside a signal handler: no
// allocation, no locale, no locks, no library formatting. It composes the
// dump file name, the object key and the lines of a dump into fixed buffers.
//
//   pos::CrashBuffer<256> line;
//   line.Add("signal: ").Dec(11).Add("\n");
//   write(fd, line.data(), line.size());
//
// A text that does not fit is cut at the buffer's end and remembered as
// overflowed(); the buffer always holds a terminating NUL after the text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pos {

// A calendar date and time of day, as read off a clock (no time zone).
struct CivilTime {
  int year = 1970;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59
};

// The civil time `unixSeconds` + `utcOffsetSeconds` (the local time when the
// offset is the local zone's). Proleptic Gregorian calendar, any year.
CivilTime CivilTimeFromUnix(long long unixSeconds, long utcOffsetSeconds);

class CrashText {
 public:
  // `buffer` of `capacity` bytes (at least 1) receives the text and its NUL.
  CrashText(char* buffer, std::size_t capacity);
  CrashText(const CrashText&) = delete;
  CrashText& operator=(const CrashText&) = delete;

  CrashText& Add(const char* text);  // nullptr adds nothing
  CrashText& Add(const char* text, std::size_t length);
  CrashText& Add(char c);
  // Decimal, with a '-' when negative; at least `width` digits, zero-padded.
  CrashText& Dec(long long value, int width = 0);
  // "0x" and lower-case hexadecimal, at least `digits` digits, zero-padded.
  CrashText& Hex(std::uint64_t value, int digits = 1);

  void Clear();
  const char* data() const { return buffer_; }
  std::size_t size() const { return size_; }
  bool overflowed() const { return overflowed_; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  bool overflowed_ = false;
};

// A CrashText with its own storage of N bytes (N - 1 characters).
template <std::size_t N>
class CrashBuffer : public CrashText {
 public:
  CrashBuffer() : CrashText(storage_, N) {}

 private:
  char storage_[N];
};

// The dump file's name for a crash at `t`: "YYYY-MM-DD-hh-mm-ss.dmp", every
// field zero-padded, e.g. "2026-12-07-05-10-30.dmp".
void AddDumpFileName(CrashText& out, const CivilTime& t);

// The object key for a crash at `t`: the program version, "/", the date with
// month and day unpadded, a blank, the time of day with every field
// zero-padded, ".dmp", e.g. "1.2.0.5/2026-12-7 05:10:30.dmp". An empty
// version gives a key that begins with "/".
void AddDumpObjectKey(CrashText& out, const char* version, const CivilTime& t);

}  // namespace pos
