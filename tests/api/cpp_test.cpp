// tavrin.hpp's own pieces: the {}-formatter against what std::format gives
// for the same format, and the errors it throws.
#include <gtest/gtest.h>

#include <tavrin/tavrin.hpp>

#include <chrono>
#include <string>

namespace {

TEST(CppFormat, GivesWhatStdFormatGives)
{
  struct Case {
    std::string got, want;
  };
  // The last character is two bytes in UTF-8, so the string has five bytes but four characters.
  // Width 6 therefore adds two spaces, not one.
  const std::string s = "caf\xC3\xA9";
  // The got strings are made while the array is built, so a format that throws ends the test
  // before the first comparison.
  const Case cases[] = {
      {tav::format("plain"), "plain"},
      {tav::format("{} and {}", 1, "two"), "1 and two"},
      {tav::format("{1} {0} {1}", "a", "b"), "b a b"},
      {tav::format("{{{}}}", 5), "{5}"},
      {tav::format("[{:>5}]", 42), "[   42]"},
      {tav::format("[{:<5}]", 42), "[42   ]"},
      {tav::format("[{:^6}]", "ab"), "[  ab  ]"},
      {tav::format("[{:*^7}]", "ab"), "[**ab***]"},
      {tav::format("[{:05}]", -42), "[-0042]"},
      {tav::format("[{:+}]", 7), "[+7]"},
      {tav::format("{:x} {:X} {:#x} {:#b} {:o}", 255, 255, 255, 5, 8), "ff FF 0xff 0b101 10"},
      {tav::format("{:#06x}", 255), "0x00ff"},
      {tav::format("{:.2f} {:8.3f} {:e}", 3.14159, 2.5, 1500.0), "3.14    2.500 1.500000e+03"},
      {tav::format("{} {} {}", 0.1, 2.5, -1.0), "0.1 2.5 -1"},
      {tav::format("{} {}", true, 'x'), "true x"},
      {tav::format("{:d}", 'A'), "65"},
      {tav::format("{:c}", 0xE9), "\xC3\xA9"},
      {tav::format("[{:6}]", s), "[caf\xC3\xA9  ]"},  // width in characters
      {tav::format("[{:.3}]", s), "[caf]"},
      {tav::format("{}", std::string_view("view")), "view"},
      {tav::format("{} min", std::chrono::minutes(12)), "12 min"},
      {tav::format("{}", -9223372036854775807LL - 1), "-9223372036854775808"},
      {tav::format("{}", 18446744073709551615ULL), "18446744073709551615"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CppFormat, ABadFormatIsAnErrorWithTheArgumentCode)
{
  // Gives the code of the error f throws, or 0 when it throws none, so a format wrongly accepted
  // shows up as 0 against TAV_E_ARG.
  auto code = [](auto f) {
    try {
      f();
    } catch (const tav::Error& e) {
      return e.code();
    }
    return 0;
  };
  EXPECT_EQ(code([] { (void)tav::format("{} {}", 1); }), TAV_E_ARG);
  EXPECT_EQ(code([] { (void)tav::format("{", 1); }), TAV_E_ARG);
  EXPECT_EQ(code([] { (void)tav::format("}", 1); }), TAV_E_ARG);
  // Numbered and automatic fields must not be mixed in one format, even where there are enough
  // arguments.
  EXPECT_EQ(code([] { (void)tav::format("{0} {}", 1, 2); }), TAV_E_ARG);
  EXPECT_EQ(code([] { (void)tav::format("{:d}", "text"); }), TAV_E_ARG);
  EXPECT_EQ(code([] { (void)tav::format("{:s}", 3); }), TAV_E_ARG);
  // The type fits the argument here; it is the size of the width that is refused.
  EXPECT_EQ(code([] { (void)tav::format("{:99999}", 3); }), TAV_E_ARG);
  EXPECT_EQ(code([] { (void)tav::format("{:>5q}", 3); }), TAV_E_ARG);
}

TEST(CppFormat, EscapeKeepsColourCodesAsText)
{
  // Each pipe is doubled, which the output calls print as a single pipe, so "|14" stays text and
  // sets no colour.
  EXPECT_EQ(tav::escape("a|b|14"), "a||b||14");
  EXPECT_EQ(tav::escape(""), "");
}

TEST(CppDoor, AStartThatFailsIsAnErrorAndRunGivesTheFatalCode)
{
  char prog[] = "door";
  char* argv[] = {prog, nullptr};
  // EXPECT_THROW looks only at the type, so the inner catch checks the code and throws the same
  // error on.
  EXPECT_THROW(
      {
        try {
          tav::Door::open(1, argv);
        } catch (const tav::Error& e) {
          EXPECT_EQ(e.code(), TAV_E_START);
          throw;
        }
      },
      tav::Error);
  // Shows that run does not enter the door's function when the start fails; the error becomes its
  // return value instead of leaving as an exception.
  bool ran = false;
  EXPECT_EQ(tav::run(1, argv, [&](tav::Door&) { ran = true; }), TAV_EXIT_FATAL);
  EXPECT_FALSE(ran);
}

}  // namespace
