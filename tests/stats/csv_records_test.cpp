// RFC 4180 records: quoting, line ends, where a record starts, and the faults.
#include "quarlo_stats/csv_records.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace quarlo_stats {
namespace {

// Runs the record reader over strings held in memory and compares fields, line numbers and fault
// messages. all_records drains a reader until next() yields nothing. A CsvError passes through it
// to the caller, so a text with a fault gives no records at all, not even those read before it.
std::vector<CsvRecord> all_records(const std::string& text) {
  std::istringstream in(text);
  CsvRecordReader reader(in);
  std::vector<CsvRecord> records;
  while (auto record = reader.next()) records.push_back(*record);
  return records;
}

TEST(CsvRecords, FieldsOfOneLine) {
  struct Case {
    std::string line;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"a,b,c\n", {"a", "b", "c"}},
      {"\"a,b\",c\n", {"a,b", "c"}},
      {"\"say \"\"1.0 MHz\"\"\",x\n", {"say \"1.0 MHz\"", "x"}},
      {"\" padded \",\n", {" padded ", ""}},
      {" kept , as is\n", {" kept ", " as is"}},
      {",,\n", {"", "", ""}},
      {"\"\"\n", {""}},
      {"a,b\r\n", {"a", "b"}},
      {"\"cr\r\nlf\",z\n", {"cr\r\nlf", "z"}},
      {"no,line,end", {"no", "line", "end"}},
      {"a\rb,c\n", {"a\rb", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<CsvRecord> records = all_records(c.line);
    // A line break inside quotes must not split the record, and neither a final line end nor its
    // absence may add or lose one.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fields, c.fields);
  }
}

TEST(CsvRecords, EachRecordKnowsItsFirstLine) {
  const std::vector<CsvRecord> records = all_records("h1,h2\n\"two\nlines\",1\n\nlast,2\n");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].line, 1);
  EXPECT_EQ(records[1].line, 2);
  EXPECT_EQ(records[1].fields, (std::vector<std::string>{"two\nlines", "1"}));
  EXPECT_EQ(records[2].line, 4);
  EXPECT_EQ(records[2].fields, std::vector<std::string>{""});
  EXPECT_EQ(records[3].line, 5);
  EXPECT_TRUE(all_records("").empty());
}

TEST(CsvRecords, FaultsNameTheirLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"a,b\n\"open,1\nstill open\n", "line 2: a quoted field is not closed"},
      {"a,b\nc,d\n\"closed\"x,1\n", "line 3: text after a closing quote"},
      {"a,b\nc,d\ne,f\nin\"side,1\n", "line 4: a quote inside an unquoted field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      all_records(c.text);
      ADD_FAILURE() << "no fault";
    } catch (const CsvError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace quarlo_stats
