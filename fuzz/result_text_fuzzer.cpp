// Any measured value into the result formatting: wandel_Fx and Fx_str_mittig
// with any double (NaN, infinities, denormals and the largest values included,
// taken bit for bit from the input), any digit count, display width, number
// format and MHz switch, each quantity (frequency, period, rotational speed
// through berechne_upm with any divisor, as the F1 output does, and the other
// values of zeige_periode) and a header of up to 40 printable characters.
//
// Both functions write into the middle of a larger array whose guard bytes on
// either side must stay untouched. The text must end with a NUL inside the
// MESSWERT_TEXT_GROESSE bytes the callers hold and consist of printable
// characters. In the unit form a header of up to 16 characters must be kept
// whole, followed by the overflow text or by as many digits as the digit count
// (moved into 3..15) with one decimal separator. Fx_str_mittig must give
// exactly lcd_breite columns (at most MESSWERT_TEXT_GROESSE - 1, its bound for a
// damaged setting) holding the text of wandel_Fx, cut at its end, centred
// between blanks.
//
// CTest runs a bounded run (fuzz/CMakeLists.txt); a longer one by hand:
//   build/host-fuzz/fuzz/result_text_fuzzer DIR
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "G431_F1_messung_reg.h"
#include "G431_lcd.h"
#include "Quarlo_G431.h"

namespace {

constexpr size_t kTextSize = MESSWERT_TEXT_GROESSE;
constexpr size_t kGuardSize = 64;
constexpr char kGuardByte = '\xA5';
constexpr size_t kMaxHeader = 40;
constexpr char kFrequency = 0;
constexpr char kRotationalSpeed = 2;
constexpr size_t kFewestDigits = 3;  // digit counts outside 3..15 are moved to the nearer bound
constexpr size_t kMostDigits = 15;
constexpr size_t kWholeHeader = 16;  // a header of one display line is kept whole
constexpr std::string_view kOverflow = "Ueberlauf";

[[noreturn]] void fail(const std::string& what, std::string_view text) {
  std::fprintf(stderr, "result_text_fuzzer: %s\n  text: \"%.*s\"\n", what.c_str(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

// A text buffer of the callers' size with guard bytes in front and behind.
class GuardedText {
 public:
  GuardedText() { bytes_.fill(kGuardByte); }

  char* data() { return bytes_.data() + kGuardSize; }

  // The text up to its NUL; fails when the guards were written or no NUL lies
  // within the buffer.
  std::string_view checked(const char* function) const {
    const auto guard_intact = [](auto first, auto last) {
      return std::all_of(first, last, [](char c) { return c == kGuardByte; });
    };
    const auto begin = bytes_.begin() + kGuardSize;
    const auto end = begin + kTextSize;
    if (!guard_intact(bytes_.begin(), begin)) fail(std::string(function) + " wrote before", {});
    if (!guard_intact(end, bytes_.end())) fail(std::string(function) + " wrote behind", {});
    const auto nul = std::find(begin, end, '\0');
    const std::string_view text(&*begin, static_cast<size_t>(nul - begin));
    if (nul == end) fail(std::string(function) + " left no NUL", text);
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; })) {
      fail(std::string(function) + " wrote a character that is not printable", text);
    }
    return text;
  }

 private:
  std::array<char, kGuardSize + kTextSize + kGuardSize> bytes_{};
};

struct Request {
  double value;
  char quantity;  // zeige_periode
  uint8_t digits;
  std::string header;
};

// The settings the formatting reads go straight into the firmware's variables.
Request read_request(FuzzedDataProvider& input) {
  anzeige_format = input.ConsumeIntegral<uint8_t>();
  nur_MHz = input.ConsumeIntegral<uint8_t>();
  lcd_breite = input.ConsumeIntegral<uint8_t>();
  Request request{};
  request.quantity = static_cast<char>(input.ConsumeIntegral<uint8_t>());
  request.digits = input.ConsumeIntegral<uint8_t>();
  request.value = std::bit_cast<double>(input.ConsumeIntegral<uint64_t>());
  if (request.quantity == kRotationalSpeed) {
    request.value = berechne_upm(request.value, input.ConsumeIntegral<uint32_t>());
  }
  const size_t header_size = input.ConsumeIntegralInRange<size_t>(0, kMaxHeader);
  for (size_t i = 0; i < header_size; i++) {
    request.header.push_back(input.ConsumeIntegralInRange<char>(' ', '~'));
  }
  return request;
}

std::string_view format(const Request& r, GuardedText& buffer) {
  wandel_Fx(r.header.c_str(), r.value, r.quantity, buffer.data(), r.digits);
  return buffer.checked("wandel_Fx");
}

// The unit form: the header, then the digit count's digits with one decimal
// separator of the chosen kind, then a unit or an exponent (both begin with a
// blank or an E); or the overflow text after the header.
void check_unit_form(const Request& r, std::string_view text) {
  if ((r.quantity == kFrequency && nur_MHz != 0) || r.header.size() > kWholeHeader) return;
  if (!text.starts_with(r.header)) fail("wandel_Fx dropped its header", text);
  const std::string_view value = text.substr(r.header.size());
  if (value == kOverflow) return;
  const std::string_view number = value.substr(0, value.find_first_of(" E"));
  const char separator = (anzeige_format & 2) != 0 ? ',' : '.';
  const auto digits = static_cast<size_t>(
      std::count_if(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }));
  const bool one_separator = std::count(number.begin(), number.end(), separator) == 1;
  if (digits != std::clamp<size_t>(r.digits, kFewestDigits, kMostDigits) || !one_separator ||
      number.size() != digits + 1) {
    fail("wandel_Fx wrote another number for " + std::to_string(r.digits) + " digits", text);
  }
}

// The text of wandel_Fx cut to the width and centred, one blank more on the
// right when the difference is odd.
void check_centred(std::string_view line, std::string_view text) {
  const size_t width = std::min<size_t>(lcd_breite, kTextSize - 1);
  if (line.size() != width) fail("Fx_str_mittig gave a line of another width", line);
  const std::string_view shown = text.substr(0, width);
  const size_t left = (width - shown.size()) / 2;
  const bool blank_around =
      line.substr(0, left).find_first_not_of(' ') == std::string_view::npos &&
      line.substr(left + shown.size()).find_first_not_of(' ') == std::string_view::npos;
  if (line.substr(left, shown.size()) != shown || !blank_around) {
    fail("Fx_str_mittig does not centre \"" + std::string(text) + "\"", line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const Request request = read_request(input);
  GuardedText text;
  const std::string_view plain = format(request, text);
  check_unit_form(request, plain);
  GuardedText line;
  Fx_str_mittig(request.header.c_str(), request.value, request.quantity, line.data(),
                request.digits);
  check_centred(line.checked("Fx_str_mittig"), plain);
  return 0;
}
