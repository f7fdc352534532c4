// Fixed-buffer text building and calendar arithmetic for the crash handler.
// Everything here is plain arithmetic on caller-owned memory, so it may run
// inside a signal handler.
#include "tool/crashtext.h"

namespace pos {

namespace {

constexpr long long kSecondsPerDay = 86400;

// Days since 1970-01-01 to a Gregorian date, counting in 400-year eras of
// 146097 days with years starting on 1 March, so the leap day falls last.
void CivilFromDays(long long days, int* year, int* month, int* day) {
  days += 719468;  // shift the epoch to 0000-03-01
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;                                        // [0, 146096]
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // [0, 399]
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);  // [0, 365]
  const long long monthIndex = (5 * dayOfYear + 2) / 153;  // 0 = March .. 11 = February
  *day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  *month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

}  // namespace

CivilTime CivilTimeFromUnix(long long unixSeconds, long utcOffsetSeconds) {
  const long long local = unixSeconds + utcOffsetSeconds;
  long long days = local / kSecondsPerDay;
  long long secondOfDay = local % kSecondsPerDay;
  if (secondOfDay < 0) {  // times before 1970 round towards the earlier day
    secondOfDay += kSecondsPerDay;
    --days;
  }
  CivilTime t;
  CivilFromDays(days, &t.year, &t.month, &t.day);
  t.hour = static_cast<int>(secondOfDay / 3600);
  t.minute = static_cast<int>(secondOfDay / 60 % 60);
  t.second = static_cast<int>(secondOfDay % 60);
  return t;
}

CrashText::CrashText(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {
  buffer_[0] = '\0';
}

CrashText& CrashText::Add(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (size_ + 1 >= capacity_) {
      overflowed_ = true;
      break;
    }
    buffer_[size_++] = text[i];
  }
  buffer_[size_] = '\0';
  return *this;
}

CrashText& CrashText::Add(const char* text) {
  if (text == nullptr) return *this;
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return Add(text, length);
}

CrashText& CrashText::Add(char c) { return Add(&c, 1); }

CrashText& CrashText::Dec(long long value, int width) {
  // Digits are produced from the lowest up into a scratch array; working on
  // the negative value handles the most negative number without overflow.
  char digits[24];
  int count = 0;
  const bool negative = value < 0;
  long long rest = negative ? value : -value;
  do {
    digits[count++] = static_cast<char>('0' - rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (count < width && count < static_cast<int>(sizeof digits)) digits[count++] = '0';
  if (negative) Add('-');
  while (count > 0) Add(digits[--count]);
  return *this;
}

CrashText& CrashText::Hex(std::uint64_t value, int digits) {
  static const char kHexDigits[] = "0123456789abcdef";
  char scratch[16];
  int count = 0;
  do {
    scratch[count++] = kHexDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  Add("0x");
  for (int pad = count; pad < digits && pad < 16; ++pad) Add('0');
  while (count > 0) Add(scratch[--count]);
  return *this;
}

void CrashText::Clear() {
  size_ = 0;
  overflowed_ = false;
  buffer_[0] = '\0';
}

void AddDumpFileName(CrashText& out, const CivilTime& t) {
  out.Dec(t.year).Add('-').Dec(t.month, 2).Add('-').Dec(t.day, 2);
  out.Add('-').Dec(t.hour, 2).Add('-').Dec(t.minute, 2).Add('-').Dec(t.second, 2);
  out.Add(".dmp");
}

void AddDumpObjectKey(CrashText& out, const char* version, const CivilTime& t) {
  out.Add(version).Add('/');
  out.Dec(t.year).Add('-').Dec(t.month).Add('-').Dec(t.day);
  out.Add(' ').Dec(t.hour, 2).Add(':').Dec(t.minute, 2).Add(':').Dec(t.second, 2);
  out.Add(".dmp");
}

}  // namespace pos
