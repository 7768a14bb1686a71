// The serial command interpreter with the whole firmware running from power-on:
// a host sends commands and reads the replies, and the EEPROM shows what each
// command stored. The EEPROM holds the defaults, with the serial output of
// measured values switched off so that only replies travel on the line.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "parameter_layout.h"
#include "serial_board.h"

namespace serial_test {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string ESC = "\x1b";
const std::string CTRL_S = "\x13";

// A 24C02 set up by the counter, with every setting at its default except the
// serial output channel (0: no measured values on the line).
Bytes stored_defaults() {
  Bytes image = parameter_layout::default_image(256);
  image[134] = 0;
  return image;
}

struct Cells {
  size_t address;
  Bytes bytes;
};

struct CommandCase {
  std::string name;
  std::string send;
  std::vector<std::string> replies;
  std::vector<Cells> stored;  // cells that change; no write cycle at all if empty
  std::string before = "";    // sent first; its replies and writes are not looked at
  bool external = false;      // an external reference plugged in, and so selected
  friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<CommandCase> command_table() {
  return {
      // Queries
      {"QueryInEitherCaseAfterEitherStart", ".A.a" + ESC + "A", {"A1000", "A1000", "A1000"}, {}},
      {"QueriesOfEverySetting",
       ".B.C.D.E.F.G.H.I.J.K.L.O.P.Q.R.S.T.U.W.Y.Z",
       {"B666", "C5000", "D5000", "E8", "F8", "G0",   "H0",   "I1",  "J1", "K20", "L100",
        "O0",   "P1",    "Q1",    "R0", "S0", "T100", "U600", "W16", "Y0", "Z4"},
       {}},
      {"VersionAndStarWithOrWithoutNumber",
       ".V.7V.*.5*",
       {"QUARLO-G431 V1.4", "QUARLO-G431 V1.4", "*", "*"},
       {}},
      {"LettersThatAreNoCommand", ".X.M.N.1000M.5X\r\n", {}, {}},
      // Set forms: values rejected, then accepted and stored
      {"GateTimeF1", ".2000A.A", {"A2000"}, {{32, {0xD0, 0x07, 0x00, 0x00}}}},
      {"GateAndTimeoutsUpTo24999",
       ".25000A.25000B.25000C.25000D.A.B.C.D.777B.24999C.0D.B.C.D",
       {"A1000", "B666", "C5000", "D5000", "B777", "C24999", "D0"},
       {{52, {0x09, 0x03, 0x00, 0x00}}, {36, {0xA7, 0x61, 0x00, 0x00}}, {56, {0, 0, 0, 0}}}},
      {"WrappedNumbersRejectedByTheBelowChecks",
       ".3000000000A.3000000000B.4294967295C.2147483648D.2147483648I.4294967295J.A.B.C.D.I.J",
       {"A1000", "B666", "C5000", "D5000", "I1", "J1"},
       {}},
      {"DigitsZeroOrFiveToTwelve",
       ".4E.13E.1F.E.F.0E.12F.E.F",
       {"E8", "F8", "E0", "F12"},
       {{40, {0, 0, 0, 0}}, {60, {0x0C, 0x00, 0x00, 0x00}}}},
      {"PrescalersOnOff",
       ".2G.2H.G.H.1G.1H.G.H",
       {"G0", "H0", "G1", "H1"},
       {{135, {0x01}}, {136, {0x01}}}},
      {"FactorsUpTo99998",
       ".99999I.99999J.I.J.99998I.0J.I.J",
       {"I1", "J1", "I99998", "J0"},
       {{44, {0x9E, 0x86, 0x01, 0x00}}, {64, {0, 0, 0, 0}}}},
      {"ContrastUpTo100", ".101K.K.100K.K", {"K20", "K100"}, {{129, {100}}}},
      {"LedTimeOneTo9999", ".0L.10000L.L.9999L.L", {"L100", "L9999"}, {{130, {0x0F, 0x27}}}},
      {"RpmDivisorsOneTo99999",
       ".0P.100000Q.P.Q.99999P.60Q.P.Q",
       {"P1", "Q1", "P99999", "Q60"},
       {{48, {0x9F, 0x86, 0x01, 0x00}}, {68, {0x3C, 0x00, 0x00, 0x00}}}},
      {"SerialOutputUpTo5", ".6R.R.5R.R", {"R0", "R5"}, {{134, {5}}}},
      {"NumberFormatUpTo3", ".4Y.Y.3Y.Y", {"Y0", "Y3"}, {{139, {3}}}},
      // "S", "W" and "Z" act on a change only
      {"PpsEvaluationOn", ".1S.S", {"S1"}, {{133, {1}}}},
      {"PpsEvaluationAlreadyOn", ".1S.S", {"S1"}, {}, ".1S"},
      {"PpsEvaluationAlreadyOffAndTwoRejected", ".0S.2S.S", {"S0"}, {}},
      {"Width20", ".20W.W", {"W20"}, {{132, {20}}}},
      {"Width20Again", ".20W.W", {"W20"}, {}, ".20W"},
      {"WidthAlready16And18Rejected", ".16W.18W.W", {"W16"}, {}},
      {"ResolutionMode", ".2Z.Z", {"Z2"}, {{142, {2}}}},
      {"ResolutionModeAlready4And5Rejected", ".4Z.5Z.Z", {"Z4"}, {}},
      // Calibration times: clamped, stored on a change only
      {"CalibrationTimeBelow10Becomes10", ".5T.T", {"T10"}, {{88, {0x0A, 0, 0, 0}}}},
      {"CalibrationTimeAbove1800Becomes1800", ".5000U.U", {"U1800"}, {{92, {0x08, 0x07, 0, 0}}}},
      {"CalibrationTimeNegativeAsSignedBecomes10",
       ".3000000000T.T",
       {"T10"},
       {{88, {0x0A, 0, 0, 0}}}},
      {"CalibrationTimesUnchanged", ".100T.600U.T.U", {"T100", "U600"}, {}},
      {"CalibrationTimesOfBothReferencesWithTheExternalActive",
       ".20T.5000U.T.U",
       {"T20", "U1800"},
       {{88, {0x14, 0, 0, 0}}, {92, {0x08, 0x07, 0, 0}}},
       "",
       true},
      // Numbers: minus, commas, restarts and dropped commands
      {"MinusIsIgnoredOutsideO", ".-5A.A", {"A5"}, {{32, {5, 0, 0, 0}}}},
      {"DigitsBeforeTheMinusAreDiscarded", ".12-5A.A", {"A5"}, {{32, {5, 0, 0, 0}}}},
      {"NumberAfterTheLastCommaCounts", ".1,2,34A.A", {"A34"}, {{32, {34, 0, 0, 0}}}},
      {"CommaWithNothingAfterGivesZero", ".5,A.A", {"A0"}, {{32, {0, 0, 0, 0}}}},
      {"NoStartCharacterNoCommand", "2000A.A", {"A1000"}, {}},
      {"CrBeforeTheLetterDropsTheCommand", ".2000\rA.A", {"A1000"}, {}},
      {"StartCharacterRestartsTheCommand", ".2000.A", {"A1000"}, {}},
      // "O": offset of the active reference, stored with ESC Ctrl-S only
      {"OffsetLoweredNotStored", ".-250O.O", {"O-250"}, {}},
      {"OffsetsAddUp", ".250O.100O.O", {"O350"}, {}},
      {"OffsetZeroSetsZero", ".-250O.0O.O", {"O0"}, {}},
      {"EscCtrlSStoresTheOffsets",
       ".-250O" + ESC + CTRL_S + ".O",
       {"O-250"},
       {{80, {0x06, 0xFF, 0xFF, 0xFF}}}},
      {"CtrlSWithoutStartIsIgnored", ".-250O" + CTRL_S + ".O", {"O-250"}, {}},
      {"OffsetOfTheExternalReference",
       ".-25O" + ESC + CTRL_S + ".O",
       {"O-25"},
       {{84, {0xE7, 0xFF, 0xFF, 0xFF}}},
       "",
       true},
      {"OffsetSaturatesAtTheTop", ".2147483647O.1O.O", {"O2147483647"}, {}},
      {"OffsetSaturatesAtTheBottom", ".-2147483647O.-2O.O", {"O-2147483648"}, {}},
  };
}

std::string as_wire_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

class SerialCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SerialCommands, ReplyAndStoredCells) {
  const CommandCase& c = GetParam();
  sim::InstrumentConfig config;
  if (c.external) config.external_reference = sim::ReferenceSource{10e6};
  SerialBoard board(config);
  board.eeprom().write_contents(0, stored_defaults());
  board.power_on_and_start();
  if (!c.before.empty()) {
    board.send_and_run(c.before);
    board.host().take_received();
  }
  Bytes expected = board.eeprom().contents();
  const size_t cycles = board.eeprom().write_cycles().size();

  board.send_and_run(c.send, 100 * kMillisecond);

  EXPECT_EQ(board.host().received(), as_wire_text(c.replies));
  for (const Cells& cells : c.stored)
    std::copy(cells.bytes.begin(), cells.bytes.end(), expected.begin() + cells.address);
  EXPECT_EQ(board.eeprom().contents(), expected);
  if (c.stored.empty()) EXPECT_EQ(board.eeprom().write_cycles().size(), cycles);
  board.expect_no_fault();
}

INSTANTIATE_TEST_SUITE_P(CommandTable, SerialCommands, ::testing::ValuesIn(command_table()),
                         [](const auto& info) { return info.param.name; });

// A baud-rate index stored in the EEPROM takes effect after the start-up: a host at
// that rate reads the replies, one at another rate reads garbage. An index no
// table has (a damaged EEPROM) leaves the port at the start rate, and the stored
// byte as it was.
struct StoredRateCase {
  std::string name;
  uint8_t stored_index;
  uint32_t rate;
  uint32_t wrong_rate;
  friend void PrintTo(const StoredRateCase& c, std::ostream* os) { *os << c.name; }
};

class BaudRateFromTheEeprom : public ::testing::TestWithParam<StoredRateCase> {};

TEST_P(BaudRateFromTheEeprom, HostAtThatRateReadsTheRepliesAnotherReadsGarbage) {
  const StoredRateCase& c = GetParam();
  Bytes image = stored_defaults();
  image[128] = c.stored_index;
  SerialBoard board({}, c.rate);
  board.eeprom().write_contents(0, image);
  board.power_on_and_start();

  board.send_and_run(".V");
  EXPECT_EQ(board.host().take_received(), "QUARLO-G431 V1.4\r\n");
  EXPECT_EQ(board.host().framing_errors(), 0u);

  board.host().send(".V");  // sent at the right rate; the reply listened to at the wrong one
  sim::SerialHost& host = board.host();
  ASSERT_TRUE(
      board.counter().run_until([&] { return !host.sending(); }, 10 * kMillisecond, kMicrosecond));
  host.set_baud(c.wrong_rate);
  board.counter().run_for(50 * kMillisecond);
  EXPECT_FALSE(host.received().empty()) << "the counter answered nothing";
  EXPECT_EQ(host.received().find("QUARLO-G431 V1.4"), std::string::npos) << host.received();
  EXPECT_EQ(board.eeprom().contents()[128], c.stored_index);
  board.expect_no_fault();
}

INSTANTIATE_TEST_SUITE_P(StoredIndex, BaudRateFromTheEeprom,
                         ::testing::Values(StoredRateCase{"Index0At9600", 0, 9600, 115200},
                                           StoredRateCase{"Index2At38400", 2, 38400, 115200},
                                           StoredRateCase{"Index6At256000", 6, 256000, 57600},
                                           StoredRateCase{"DamagedIndex200AtTheStartRate", 200,
                                                          115200, 9600}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace serial_test
