// Records of what happens between the actions, printed as it happens, in time
// order with the serial records: `display@T=|row|` for every visible row each
// time the display's text changes, and `key@T=C` for each key code the
// firmware takes from its key decoder.
#pragma once

#include <cstdint>
#include <cstdio>

#include "instrument.h"

namespace quarlo_sim {

class DisplayTrace {
 public:
  DisplayTrace(sim::Instrument& instrument, std::FILE* records);
  ~DisplayTrace();
  DisplayTrace(const DisplayTrace&) = delete;
  DisplayTrace& operator=(const DisplayTrace&) = delete;

 private:
  void take(const sim::ScreenSnapshot& snapshot);

  sim::Hd44780& display_;
  std::FILE* records_;
};

class KeyTrace {
 public:
  KeyTrace(sim::Instrument& instrument, std::FILE* records);
  ~KeyTrace();
  KeyTrace(const KeyTrace&) = delete;
  KeyTrace& operator=(const KeyTrace&) = delete;

 private:
  void take(uint8_t code);

  sim::Instrument& instrument_;
  std::FILE* records_;
};

}  // namespace quarlo_sim
