/*
 * Reads one character at a time through a small state machine, which tells whether a comma, quote
 * or line break is text or structure, and returns after each complete record.
 */
#include "quarlo_stats/csv_records.h"

#include <string>

namespace quarlo_stats {
namespace {

CsvError error_at(int line, const std::string& what) {
  return CsvError("line " + std::to_string(line) + ": " + what);
}

}  // namespace

// The end of input counts as no record only before the first character, so a final line break adds
// none, while a last line without one is still returned. An empty line gives one empty field.
std::optional<CsvRecord> CsvRecordReader::next() {
  int c = in_.get();
  if (c == std::istream::traits_type::eof()) return std::nullopt;
  CsvRecord record{line_, {}};
  std::string field;
  State state = State::FieldStart;
  for (;; c = in_.get()) {
    const bool end_of_input = c == std::istream::traits_type::eof();
    if (state == State::Quoted) {
      if (end_of_input) throw error_at(record.line, "a quoted field is not closed");
      if (c == '"') {
        state = State::AfterQuote;
      } else {
        // Breaks inside quotes advance line_, while record.line keeps the starting line.
        if (c == '\n') ++line_;
        field += static_cast<char>(c);
      }
      continue;
    }
    // For "b""c" the second quote leads here and the field becomes b"c.
    if (state == State::AfterQuote && c == '"') {  // a quote written twice
      field += '"';
      state = State::Quoted;
      continue;
    }
    if (c == '\r' && in_.peek() == '\n') continue;
    if (c == ',' || c == '\n' || end_of_input) {
      record.fields.push_back(std::move(field));
      field.clear();
      if (c != ',') {
        if (c == '\n') ++line_;
        return record;
      }
      state = State::FieldStart;
      continue;
    }
    if (state == State::AfterQuote) throw error_at(line_, "text after a closing quote");
    if (state == State::Plain && c == '"')
      throw error_at(line_, "a quote inside an unquoted field");
    if (state == State::FieldStart && c == '"') {
      state = State::Quoted;
      continue;
    }
    field += static_cast<char>(c);
    state = State::Plain;
  }
}

}  // namespace quarlo_stats
