// The records of a comma-separated file with RFC 4180 quoting: a quoted field
// may hold commas, line breaks and quotes written twice. Lines end in LF or CR LF.
#pragma once

#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarlo_stats {

struct CsvRecord {
  int line = 0;  // where the record starts, counted from 1
  std::vector<std::string> fields;
};

// Its text starts with "line N: ".
class CsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CsvRecordReader {
 public:
  explicit CsvRecordReader(std::istream& in) : in_(in) {}

  // The next record, nothing at the end of the input. Throws CsvError for a
  // quoted field that is never closed or text behind a closing quote.
  std::optional<CsvRecord> next();

 private:
  enum class State { FieldStart, Plain, Quoted, AfterQuote };

  std::istream& in_;
  int line_ = 1;
};

}  // namespace quarlo_stats
