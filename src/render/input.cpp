// render/input.cpp - input events: builders, queries, names and the parsing of key names.
#include "render/input.h"

#include <algorithm>
#include <iterator>

#include "error/errors.h"

namespace {

// Turns user input into event records and those records into names, and reads some names back. The
// builders all end in InitMouse, which overwrites the whole record, so an event object can be
// reused. NameBytes looks a code up in kNames and adds modifier and button prefixes, while Parse
// has its own table, kParsed, in which the modifiers are part of the name. The two are not
// inverses: code 100001 is named "F1", but Parse does not know "F1".
struct CodeName {
  int32_t code;
  std::string_view name;
};

// Codes 200030 and 200032 are left out on purpose of the lookup: NameBytes then gives the first no
// name and the second its text. No entry lies in 33 .. 65535, so the table never hides a character
// key.
constexpr CodeName kNames[] = {
    {8, "Backspace"},        {9, "Tab"},           {13, "Enter"},          {27, "Esc"},
    {32, "Space"},           {100001, "F1"},       {100002, "F2"},         {100003, "F3"},
    {100004, "F4"},          {100005, "F5"},       {100006, "F6"},         {100007, "F7"},
    {100008, "F8"},          {100009, "F9"},       {100010, "F10"},        {100021, "Delete"},
    {100022, "Left"},        {100023, "Right"},    {100024, "Up"},         {100025, "Down"},
    {100026, "PageUp"},      {100027, "PageDown"}, {100028, "End"},        {100029, "Home"},
    {100030, "Ins"},         {100031, "ScrollLock"}, {100032, "Pause"},    {100033, "PrintScreen"},
    {200000, "SINGLE"},      {200002, "DOUBLE"},   {200003, "TRIPLE"},     {200010, "PRESS"},
    {200011, "DEPRESS"},     {200012, "MOVE"},     {200013, "FOCUSIN"},    {200014, "FOCUSOUT"},
    {200015, "CLOSE"},       {200016, "TOOLTIP"},  {200017, "CONTEXTMENU"}, {200022, "TRIGGER"},
    {200023, "Cut"},         {200024, "Copy"},     {200025, "Paste"},      {200026, "Reformat"},
    {200027, "Find"},        {200028, "Again"},    {200029, "SelectAll"},  {200031, "Undo"},
    {200033, "Select"},      {200034, "DRAGMOVE"},
};

// The names Parse takes, in the order they are tried (the first match wins).
struct ParsedName {
  std::string_view name;
  int32_t code;
  bool shift, ctrl, alt;
};

// Names are compared whole, so the prefixes must stand in the order NameBytes writes them:
// "Alt+Ctrl+|" is found, "Ctrl+Alt+|" is not. Letters carry the capital's code: "Ctrl+F" gives 70
// with ctrl set, which NameBytes turns back into "Ctrl+F".
constexpr ParsedName kParsed[] = {
    {"CLOSE", 200015, false, false, false},   {"Space", 32, false, false, false},
    {"Delete", 100021, false, false, false},  {"Cut", 200023, false, false, false},
    {"Copy", 200024, false, false, false},    {"Paste", 200025, false, false, false},
    {"Reformat", 200026, false, false, false}, {"Find", 200027, false, false, false},
    {"Again", 200028, false, false, false},   {"SelectAll", 200029, false, false, false},
    {"Undo", 200031, false, false, false},    {"End", 100028, false, false, false},
    {"Select", 200033, false, false, false},  {"Ctrl+F", 70, false, true, false},
    {"Ctrl+B", 66, false, true, false},       {"Ctrl+I", 73, false, true, false},
    {"Ctrl+U", 85, false, true, false},       {"Ctrl++", 43, false, true, false},
    {"Ctrl+-", 45, false, true, false},       {"Ctrl+|", 124, false, true, false},
    {"Ctrl+{", 123, false, true, false},      {"Ctrl+}", 125, false, true, false},
    {"Alt+Ctrl+|", 124, false, true, true},   {"Shift+Ctrl+T", 84, true, true, false},
    {"Shift+Ctrl+V", 86, true, true, false},  {"Ctrl+[", 91, false, true, false},
    {"Ctrl+]", 93, false, true, false},
};

// A text event is not listed although it uses y, because its y is the sender's number and no
// position.
constexpr int32_t kPositional[] = {200000, 200002, 200003, 200010, 200011, 200012, 200016, 200017, 200034};

// Writes one to three bytes, enough for points up to 65535, the limit NameBytes keeps. Point 233
// (0xE9) becomes C3 A9, and 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// The code point when the bytes are exactly one UTF-8 character; -1 otherwise.
int32_t OneCharacter(std::string_view bytes) {
  if (bytes.empty()) return -1;
  auto lead = static_cast<unsigned char>(bytes[0]);
  // The high bits of the first byte give the length; a continuation byte or another impossible
  // lead gives 0 and is refused below.
  size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  // The size must fit exactly, which sends longer names such as "End" on to the table: its lead
  // byte asks for one byte, but there are three.
  if (length == 0 || bytes.size() != length) return -1;
  // The mask drops the length bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For C3 A9
  // this leaves 3, and the loop makes 3 << 6 | 0x29 = 233.
  uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return -1;
    point = point << 6 | (next & 0x3F);
  }
  return static_cast<int32_t>(point);
}

}  // namespace

void Input_Event::InitCode(int32_t code) { InitMouse(code, 0, 0, false, false, false, 0); }

void Input_Event::InitKey(int32_t code, bool shift, bool ctrl, bool alt) { InitMouse(code, 0, 0, shift, ctrl, alt, 1); }

void Input_Event::InitMouse(int32_t code, int32_t x, int32_t y, bool shift, bool ctrl, bool alt, int32_t button) {
  code_ = code;
  x_ = x;
  y_ = y;
  shift_ = shift;
  ctrl_ = ctrl;
  alt_ = alt;
  button_ = button;
  // Without this a reused event would keep the text of an earlier text event. InitText therefore
  // fills text_ only after calling InitMouse.
  text_.clear();
}

void Input_Event::InitText(int32_t number, std::string_view text) {
  InitMouse(kText, 0, number, false, false, false, 0);
  text_.assign(text.data(), text.size());
}

// The reset comes first so that a failed lookup leaves code 0. A single character wins over the
// table and sets no modifier: "A" gives code 65 with shift off.
void Input_Event::Parse(std::string_view name) {
  InitCode(0);
  int32_t point = OneCharacter(name);
  if (point >= 0) {
    code_ = point;
    return;
  }
  for (const ParsedName& entry : kParsed) {
    if (entry.name != name) continue;
    InitMouse(entry.code, 0, 0, entry.shift, entry.ctrl, entry.alt, 0);
    return;
  }
  // A string_view need not end in a zero byte, which %s requires, hence the copy.
  std::string text(name);
  Log_Warning("Key not recognized %s", text.c_str());
}

// Space, code 32, falls just below the range and does not count as printable.
bool Input_Event::IsPrintable() const { return !shift_ && !ctrl_ && !alt_ && code_ >= 33 && code_ <= 65535; }

bool Input_Event::IsPositional() const {
  return std::find(std::begin(kPositional), std::end(kPositional), code_) != std::end(kPositional);
}

// A button prefix is added whatever the code is, so a right press with Shift is
// "Shift+RIGHTPRESS". Buttons 0 and 1 add nothing, and a code without a name, such as 0, leaves
// just the prefixes.
std::string Input_Event::NameBytes() const {
  std::string name;
  if (alt_) name += "Alt+";
  if (shift_) name += "Shift+";
  if (ctrl_) name += "Ctrl+";
  if (button_ == 5) name += "WHEELDOWN";
  else if (button_ == 4) name += "WHEELUP";
  else if (button_ == 2) name += "RIGHT";
  auto named = std::find_if(std::begin(kNames), std::end(kNames), [&](const CodeName& n) { return n.code == code_; });
  if (named != std::end(kNames)) name += named->name;
  else if (code_ == kText) name += text_;
  else if (code_ >= 33 && code_ <= 65535) AppendUtf8(name, static_cast<uint32_t>(code_));
  return name;
}

String Input_Event::GetName() const {
  std::string name = NameBytes();
  return String::FromBytes(name.data(), static_cast<uint32_t>(name.size()));
}
