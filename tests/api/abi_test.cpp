// The C ABI without a visit: bad calls give error codes, never a crash; and
// the pure pieces under it (the door's text, pipe codes, SAUCE, the line
// buffer) as tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/text.h"
#include "tavrin/tavrin.h"

namespace {

TEST(Abi, VersionInTheHeaderIsTheLibrarysAtRunTime)
{
  // The macro is fixed when this test is compiled and the function answers from the linked
  // library, so a header paired with a different library build fails here.
  EXPECT_EQ(tav_version(), TAV_VERSION);
  // The left side is a std::string, so the characters are compared, not addresses.
  EXPECT_EQ(std::to_string(TAV_VERSION_MAJOR) + "." + std::to_string(TAV_VERSION_MINOR) + "." +
                std::to_string(TAV_VERSION_PATCH),
            tav_version_text());
}

TEST(Abi, EveryCallOnANullOrStrangeHandleIsAnError)
{
  tav_door* none = nullptr;
  // A pointer that is no handle of the kit's: never followed.
  alignas(16) char junk[64];
  // A non-zero fill keeps the block from passing for an empty or null handle. The 16-byte
  // alignment leaves the content, not the address, as the reason for refusal.
  std::memset(junk, 0xAB, sizeof junk);
  auto* strange = reinterpret_cast<tav_door*>(junk);
  char buf[8] = "keep";
  // Odd starting values show after the loop that a refused tav_window_size left both outputs
  // untouched.
  int cols = -7, rows = -7;
  for (tav_door* d : {none, strange}) {
    SCOPED_TRACE(d ? "strange" : "null");
    EXPECT_EQ(tav_close(d), TAV_E_NULL);
    EXPECT_EQ(tav_end_reason(d), TAV_E_NULL);
    // The text getters give an empty text rather than a null pointer, since EXPECT_STREQ fails on
    // null against "".
    EXPECT_STREQ(tav_caller_name(d), "");
    EXPECT_STREQ(tav_caller_handle(d), "");
    EXPECT_STREQ(tav_caller_location(d), "");
    EXPECT_EQ(tav_node(d), TAV_E_NULL);
    EXPECT_EQ(tav_minutes_left(d), TAV_E_NULL);
    EXPECT_EQ(tav_ansi(d), TAV_E_NULL);
    EXPECT_EQ(tav_charset(d), TAV_E_NULL);
    EXPECT_EQ(tav_window_size(d, &cols, &rows), TAV_E_NULL);
    EXPECT_EQ(tav_local(d), TAV_E_NULL);
    EXPECT_EQ(tav_write(d, "x"), TAV_E_NULL);
    EXPECT_EQ(tav_writeln(d, "x"), TAV_E_NULL);
    EXPECT_EQ(tav_write_raw(d, "x"), TAV_E_NULL);
    EXPECT_EQ(tav_printf(d, "%d", 1), TAV_E_NULL);
    EXPECT_EQ(tav_color(d, 3), TAV_E_NULL);
    EXPECT_EQ(tav_gotoxy(d, 1, 1), TAV_E_NULL);
    EXPECT_EQ(tav_clear_screen(d), TAV_E_NULL);
    EXPECT_EQ(tav_clear_eol(d), TAV_E_NULL);
    EXPECT_EQ(tav_display_file(d, "x"), TAV_E_NULL);
    EXPECT_EQ(tav_pause(d), TAV_E_NULL);
    EXPECT_EQ(tav_get_key(d), TAV_E_NULL);
    EXPECT_EQ(tav_hot_key(d, "YN"), TAV_E_NULL);
    EXPECT_EQ(tav_input_line(d, buf, sizeof buf, 5, nullptr, 0), TAV_E_NULL);
    EXPECT_STREQ(buf, "");  // the door's buffer is always left terminated
    // Filled again for the second pass; otherwise the strange handle would find the buffer already
    // empty and the check above would prove nothing.
    std::strcpy(buf, "keep");
    EXPECT_EQ(tav_yes_no(d, "Sure", 1), TAV_E_NULL);
    EXPECT_EQ(tav_log(d, "x"), TAV_E_NULL);
    EXPECT_EQ(tav_sysop_line(d, "x"), TAV_E_NULL);
    EXPECT_EQ(tav_adjust_time(d, 5), TAV_E_NULL);
    EXPECT_EQ(tav_node_list(d), TAV_E_NULL);
  }
  EXPECT_EQ(cols, -7);
  EXPECT_EQ(rows, -7);
}

TEST(Abi, OpenWithoutAStartOrAPlaceForTheHandleFails)
{
  // Starts non-null so that the nullptr seen after a failed open must have been written by
  // tav_open.
  tav_door* d = reinterpret_cast<tav_door*>(1);
  char prog[] = "door";
  char missing[] = "/nonexistent/door32.sys";
  char* only_prog[] = {prog, nullptr};
  char* bad_start[] = {prog, missing, nullptr};
  // This start is bad as well, yet the missing place for the handle is what gets reported.
  EXPECT_EQ(tav_open(2, bad_start, nullptr, nullptr), TAV_E_NULL);
  EXPECT_EQ(tav_open(1, only_prog, nullptr, &d), TAV_E_START);
  EXPECT_EQ(d, nullptr);
  d = reinterpret_cast<tav_door*>(1);
  EXPECT_EQ(tav_open(2, bad_start, nullptr, &d), TAV_E_START);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(tav_open(0, nullptr, nullptr, &d), TAV_E_START);
  // tav_run says the same with the exit code for main, without calling the door.
  bool called = false;
  // Without captures the lambda can serve as a plain function pointer; the flag reaches it through
  // the user argument.
  auto door_main = [](tav_door*, void* user) {
    *static_cast<bool*>(user) = true;
    return 0;
  };
  EXPECT_EQ(tav_run(2, bad_start, nullptr, door_main, &called), TAV_EXIT_FATAL);
  EXPECT_FALSE(called);
}

TEST(Abi, OptionsInitSetsTheSizeAndNothingElse)
{
  tav_options o;
  // Filled with junk first, so every null or zero found below was stored by tav_options_init.
  std::memset(&o, 0x5A, sizeof o);
  tav_options_init(&o);
  EXPECT_EQ(o.size, sizeof o);
  EXPECT_EQ(o.name, nullptr);
  EXPECT_EQ(o.version, nullptr);
  EXPECT_EQ(o.text_cp437, 0);
  EXPECT_EQ(o.chat_banner, nullptr);
  tav_options_init(nullptr);  // no crash
}

TEST(Abi, ResultsAndKeysHaveNames)
{
  struct {
    int result;
    const char* text;
  } results[] = {{TAV_OK, "ok"},
                 {TAV_ENDED, "visit ended"},
                 {TAV_E_CLOSED, "handle closed"},
                 {TAV_E_ARG, "argument out of range"},
                 {12, "ok"},
                 {-1000, "unknown result"}};
  // A positive number such as 12 reads as "ok", while a negative one without a name still gets a
  // printable text.
  for (auto& c : results) EXPECT_STREQ(tav_strerror(c.result), c.text) << c.result;
  struct {
    int key;
    const char* name;
  } keys[] = {{TAV_KEY_UP, "Up"},   {TAV_KEY_F12, "F12"}, {TAV_KEY_BACKTAB, "Shift-Tab"},
              {13, "Enter"},        {27, "Esc"},          {1, "Ctrl-A"},
              {'a', "a"},           {0xE9, "\xC3\xA9"},   {0, ""},
              {-1, ""},             {0x7FFFFFFF, ""}};
  // Codes that are no key give an empty name, never null. 0xE9 is named in UTF-8: its upper bits
  // give C3, its low six bits A9.
  for (auto& c : keys) EXPECT_STREQ(tav_key_name(c.key), c.name) << c.key;
}

TEST(Text, PipeCodes)
{
  struct Case {
    const char* in;
    bool ok;
    std::vector<api::Piece> out;
  };
  // A colour of -1 marks a piece of text. Codes run to 23 here, and a bar without two digits after
  // it stays text. In "|||05" the first two bars make one literal bar and the third starts colour
  // 5.
  const Case cases[] = {
      {"plain", true, {{-1, "plain"}}},
      {"|14Hi|07", true, {{14, ""}, {-1, "Hi"}, {7, ""}}},
      {"|23|16", true, {{23, ""}, {16, ""}}},
      {"a||b", true, {{-1, "a|b"}}},
      {"|x and 100| and |1", true, {{-1, "|x and 100| and |1"}}},
      {"|||05", true, {{-1, "|"}, {5, ""}}},
      {"ok |24 not", false, {}},
      {"|99", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::vector<api::Piece> out;
    // The size is compared for refused texts too: "ok |24 not" must leave no pieces, not even the
    // "ok " before the bad code.
    EXPECT_EQ(api::parse_pipe_codes(c.in, out), c.ok);
    // Must stop the test on a mismatch, because the loop indexes both lists by the same count.
    ASSERT_EQ(out.size(), c.out.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].colour, c.out[i].colour);
      EXPECT_EQ(out[i].text, c.out[i].text);
    }
  }
  // PC colours and SGR swap the red and blue bits. 14 is 8 + 6: bold, and 6 becomes 3, hence 33;
  // background 1 becomes 4, hence 44. The leading 0 drops bold left by an earlier colour.
  EXPECT_EQ(api::sgr(14, 1), "\x1b[0;1;33;44m");
  EXPECT_EQ(api::sgr(4, 0), "\x1b[0;31;40m");
}

TEST(Text, DoorTextToTheKitsAndBack)
{
  using api::Encoding;
  struct Case {
    std::string door, kit;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\x82"},                 // é is CP437 130
      {"\xE2\x94\x80", "\xC4"},                   // box drawing ─
      {"\xE2\x82\xAC", "?"},                      // € has no CP437 place
      {"\xCF\x80", "?"},                         // π would be 227, the kit's "no more input"
      {"bad \xC3 end", "bad ? end"},              // a broken sequence
      {"\xC0\xAF", "??"},                         // an overlong form
  };
  // Broken input is replaced byte by byte: the lone C3 becomes one question mark and the blank
  // after it survives, while the two overlong bytes become two.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.door);
    EXPECT_EQ(api::to_kit(c.door, Encoding::utf8), c.kit);
  }
  EXPECT_EQ(api::from_kit("caf\x82", Encoding::utf8), "caf\xC3\xA9");
  EXPECT_EQ(api::to_kit("caf\x82", Encoding::cp437), "caf\x82");
  EXPECT_EQ(api::from_kit("caf\x82", Encoding::cp437), "caf\x82");
}

TEST(Text, SauceAndTheEndOfFileMarkAreCut)
{
  std::string body = "\x1b[1mART\r\n";
  std::string sauce = "SAUCE00";
  // The padding puts a blank, 32, in the comment count at byte 104. The record thus claims 32
  // comment lines that the file lacks, and the body must still come back whole.
  sauce.resize(128, ' ');
  std::string with_comments = sauce;
  with_comments[104] = 2;
  // Two comment lines of 64 characters after the five-byte tag, matching the count of 2 set above.
  std::string comments = "COMNT" + std::string(128, 'c');
  struct Case {
    const char* what;
    std::string in, out;
  };
  const Case cases[] = {
      {"none", body, body},
      {"sauce", body + "\x1a" + sauce, body},
      {"sauce without eof mark", body + sauce, body},
      {"comments", body + "\x1a" + comments + with_comments, body},
      {"eof mark alone", body + "\x1a" + "trailing junk", body},
      {"too short for a record", "SAUCE00", "SAUCE00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(api::strip_sauce(c.in), c.out);
  }
}

TEST(Text, LineEditorCutsToTheBufferAndTheMaximum)
{
  using api::Encoding;
  // Characters count against max, bytes against the door's buffer.
  api::LineEditor by_bytes(4, 10, Encoding::utf8, false, false);
  EXPECT_TRUE(by_bytes.add(0xE9));  // two bytes
  EXPECT_TRUE(by_bytes.add('a'));
  EXPECT_TRUE(by_bytes.add('b'));
  EXPECT_FALSE(by_bytes.add(0xE9));  // would make five
  EXPECT_FALSE(by_bytes.add('c'));
  EXPECT_EQ(by_bytes.text(), "\xC3\xA9" "ab");
  // Rubbing out removes characters, not bytes: three calls empty the four bytes, the last taking
  // both bytes of the accented letter. A fourth finds nothing and says so.
  EXPECT_TRUE(by_bytes.rub_out());
  EXPECT_TRUE(by_bytes.rub_out());
  EXPECT_TRUE(by_bytes.rub_out());
  EXPECT_FALSE(by_bytes.rub_out());
  EXPECT_EQ(by_bytes.text(), "");

  api::LineEditor by_max(100, 2, Encoding::utf8, true, true);
  auto echo = by_max.add('x');
  // The echo is dereferenced next, so a refused character must end the test here.
  ASSERT_TRUE(echo);
  EXPECT_EQ(*echo, "*");
  EXPECT_TRUE(by_max.add('y'));
  // Refused by the maximum of 2, although the buffer has plenty of room.
  EXPECT_FALSE(by_max.add('z'));
  // The echo was masked, but the stored text holds the real letters, in upper case.
  EXPECT_EQ(by_max.text(), "XY");
  // A small y passes against a list of capitals, in line with the upper-casing above.
  EXPECT_TRUE(by_max.allowed('y', {'Y', 'N'}));
  EXPECT_FALSE(by_max.allowed('q', {'Y', 'N'}));
}

}  // namespace
