// Runs a codec the way the host glue does, through the exact-output harness (reference/), and
// fails the test on anything it finds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/short_writer.h"
#include "reference/exact_output.h"
#include "reference/walks.h"

namespace codec_harness {

template <class Size, class Write>
std::string run(Size size_of, Write write, const std::string& input) {
  const reference::Outcome outcome =
      reference::run_exact(size_of, write, reinterpret_cast<const uint8_t*>(input.data()), input.size());
  EXPECT_EQ(outcome.fault, "") << "input " << testing::PrintToString(input);
  return std::string(outcome.bytes.begin(), outcome.bytes.end());
}

// As run, and for an input shorter than the short writer takes, the short writer must give the
// same bytes within its room, with the same checks.
template <class Size, class Write>
std::string run(Size size_of, Write write, const codecs::ShortWriter& short_writer,
                const std::string& input) {
  const std::string counted = run(size_of, write, input);
  if (input.size() < short_writer.below) {
    const reference::Outcome outcome = reference::run_short(
        short_writer.write, reinterpret_cast<const uint8_t*>(input.data()), input.size(), short_writer.room);
    EXPECT_EQ(outcome.fault, "") << "short writer, input " << testing::PrintToString(input);
    EXPECT_EQ(std::string(outcome.bytes.begin(), outcome.bytes.end()), counted)
        << "short writer, input " << testing::PrintToString(input);
  }
  return counted;
}

// What a reference walk gives for `input`.
template <class Walk>
std::string walked(Walk walk, const std::string& input) {
  const std::vector<uint8_t> out =
      reference::walked(walk, reinterpret_cast<const uint8_t*>(input.data()), input.size());
  return std::string(out.begin(), out.end());
}

inline std::string repeat(size_t n, const std::string& unit) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

}  // namespace codec_harness
