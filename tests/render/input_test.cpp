// Input events: names, parsing, the queries.
#include <gtest/gtest.h>

#include <string>

#include "render/input.h"
#include "support/tempdir.h"
#include "type/strings_.h"

namespace {

// The flags default to false, so a case spells out just the modifiers it needs. Their order is
// shift, ctrl, alt, as in InitKey: Key(83, false, true) is Ctrl alone.
Input_Event Key(int32_t code, bool shift = false, bool ctrl = false, bool alt = false) {
  Input_Event event;
  event.InitKey(code, shift, ctrl, alt);
  return event;
}
// The point is fixed at 3, 4 because no test that uses this helper reads it. The button comes
// second here but last in InitMouse.
Input_Event Mouse(int32_t code, int32_t button, bool shift = false, bool ctrl = false, bool alt = false) {
  Input_Event event;
  event.InitMouse(code, 3, 4, shift, ctrl, alt, button);
  return event;
}

// Prefixes come out as Alt, Shift, Ctrl, whatever the argument order. Button 2 adds RIGHT and
// button 1 adds nothing, while buttons 4 and 5 turn code 200012 into WHEELUPMOVE and
// WHEELDOWNMOVE. A code with neither a name nor a character, such as 70000, gives an empty string.
TEST(InputEventTest, NamesArePrefixesThenTheButtonThenTheCodesPart) {
  Input_Event text;
  text.InitText(1, "typed");
  Input_Event focus;
  focus.InitCode(Input_Event::kFocusRequest);
  const struct {
    Input_Event event;
    const char* name;
  } cases[] = {
      {Key(83, false, true), "Ctrl+S"},
      {Key(124, false, true, true), "Alt+Ctrl+|"},
      {Key(84, true, true), "Shift+Ctrl+T"},
      {Key(65, true, true, true), "Alt+Shift+Ctrl+A"},
      {Mouse(200000, 2), "RIGHTSINGLE"},
      {Mouse(200002, 2), "RIGHTDOUBLE"},
      {Mouse(200012, 4), "WHEELUPMOVE"},
      {Mouse(200012, 5, false, true), "Ctrl+WHEELDOWNMOVE"},
      {Mouse(200000, 1), "SINGLE"},
      {Key(100005), "F5"},
      {Key(100010), "F10"},
      {Key(27), "Esc"},
      {Key(32), "Space"},
      {Key(100033), "PrintScreen"},
      {Key(200034), "DRAGMOVE"},
      {Key(233), "\xC3\xA9"},
      {Key(0x20AC), "\xE2\x82\xAC"},
      {Key(127), "\x7F"},
      {Key(200001), ""},
      {Key(70000), ""},
      {text, "typed"},
      {focus, ""},
  };
  for (const auto& c : cases) {
    AutoUnlocker frame;
    EXPECT_EQ(c.name, c.event.GetName().ToStd()) << c.name;
  }
}

// The modifiers are taken off the front and the rest must be one character or a listed name.
// "Ctrl++" therefore gives Ctrl with code 43: the second plus is the key, not another separator.
TEST(InputEventTest, ParseTakesOneCharacterOrANameOfItsList) {
  const struct {
    const char* name;
    int32_t code;
    bool shift, ctrl, alt;
  } cases[] = {
      {"a", 97, false, false, false},          {"\xC3\xA9", 233, false, false, false},
      {"\xE2\x82\xAC", 0x20AC, false, false, false}, {"|", 124, false, false, false},
      {"CLOSE", 200015, false, false, false},  {"Space", 32, false, false, false},
      {"Delete", 100021, false, false, false}, {"SelectAll", 200029, false, false, false},
      {"Undo", 200031, false, false, false},   {"End", 100028, false, false, false},
      {"Select", 200033, false, false, false}, {"Ctrl+F", 70, false, true, false},
      {"Ctrl++", 43, false, true, false},      {"Ctrl+}", 125, false, true, false},
      {"Alt+Ctrl+|", 124, false, true, true},  {"Shift+Ctrl+T", 84, true, true, false},
      {"Shift+Ctrl+V", 86, true, true, false}, {"Ctrl+]", 93, false, true, false},
  };
  for (const auto& c : cases) {
    Input_Event event;
    // Each field starts with a value that differs from the cleared one, so anything Parse left
    // untouched would fail the checks below.
    event.InitMouse(5, 6, 7, true, true, true, 2);
    event.Parse(c.name);
    EXPECT_EQ(c.code, event.GetCode()) << c.name;
    EXPECT_EQ(c.shift, event.GetShift()) << c.name;
    EXPECT_EQ(c.ctrl, event.GetCtrl()) << c.name;
    EXPECT_EQ(c.alt, event.GetAlt()) << c.name;
    EXPECT_EQ(0, event.GetX());
    EXPECT_EQ(0, event.GetButton());
  }
  Input_Event round;
  round.Parse("Alt+Ctrl+|");
  EXPECT_EQ("Alt+Ctrl+|", round.NameBytes());
}

TEST(InputEventTest, UnknownNamesAreLoggedAndLeaveCodeZero) {
  // The directory must exist before the first Parse, because the warnings are read back from its
  // warnings.log.
  TempDataDir dir;
  // Prefixes are case-sensitive, and Parse accepts fewer names than GetName produces: SINGLE is a
  // name it gives but does not take. "\xC3" is half of a two-byte UTF-8 character.
  for (const char* name : {"", "ctrl+f", "Enter", "F1", "SINGLE", "ab", "\xC3"}) {
    Input_Event event;
    // Starting from Shift with code 65 shows that a failed parse clears the old event instead of
    // keeping it.
    event.InitKey(65, true, false, false);
    event.Parse(name);
    EXPECT_EQ(0, event.GetCode()) << name;
    EXPECT_FALSE(event.GetShift());
  }
  std::string warnings = ZuvTest_ReadFile(dir.File("warnings.log"));
  EXPECT_NE(std::string::npos, warnings.find("Key not recognized \n"));
  EXPECT_NE(std::string::npos, warnings.find("Key not recognized ctrl+f\n"));
  EXPECT_NE(std::string::npos, warnings.find("Key not recognized Enter\n"));
  EXPECT_NE(std::string::npos, warnings.find("Key not recognized F1\n"));
}

// Printable means 33 to 65535 without Shift or Alt. Being positional depends on the code: 97 built
// as a mouse event is still not positional.
TEST(InputEventTest, PrintableAndPositionalCodes) {
  EXPECT_FALSE(Key(32).IsPrintable());
  EXPECT_TRUE(Key(33).IsPrintable());
  EXPECT_TRUE(Key(65535).IsPrintable());
  EXPECT_FALSE(Key(65536).IsPrintable());
  EXPECT_FALSE(Key(97, true).IsPrintable());
  EXPECT_FALSE(Key(97, false, false, true).IsPrintable());
  for (int32_t code : {200000, 200002, 200003, 200010, 200011, 200012, 200016, 200017, 200034})
    EXPECT_TRUE(Mouse(code, 1).IsPositional()) << code;
  for (int32_t code : {200013, 200014, 200015, 200001, 97, 100022, 200032})
    EXPECT_FALSE(Mouse(code, 1).IsPositional()) << code;
}

TEST(InputEventTest, BuildersClearWhatTheyDoNotName) {
  Input_Event event;
  // The explicit length 3 keeps the zero byte and the b after it; a plain literal would end at the
  // a.
  event.InitText(7, std::string("a\0b", 3));
  EXPECT_EQ(200032, event.GetCode());
  EXPECT_EQ(7, event.GetY());
  EXPECT_EQ(0, event.GetButton());
  EXPECT_EQ(std::string("a\0b", 3), event.GetText());
  // InitKey sets button 1 itself, which is why a key event gets no RIGHT prefix in its name.
  event.InitKey(13, false, true, false);
  EXPECT_EQ("", event.GetText());
  EXPECT_EQ(1, event.GetButton());
  EXPECT_EQ(0, event.GetY());
  EXPECT_TRUE(event.Is(13));
  event.InitCode(200022);
  EXPECT_FALSE(event.GetCtrl());
  EXPECT_EQ(0, event.GetButton());
}

}  // namespace
