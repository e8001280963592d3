// render/input.h - input events: what the user did, as one small record for the application.
//
// Widgets build an Input_Event and send it through their instance; the
// application sees it mostly by its name. Codes:
//
//   code              name              meaning
//   8, 9, 13, 27      "Backspace", "Tab", "Enter", "Esc"
//   32                "Space"
//   33 .. 65535       the character     a character key, by its code point
//   100001 .. 100010  "F1" .. "F10"
//   100021 .. 100033  "Delete" "Left" "Right" "Up" "Down" "PageUp" "PageDown" "End" "Home" "Ins"
//                     "ScrollLock" "Pause" "PrintScreen"
//   200000 .. 200003  "SINGLE", (200001 none), "DOUBLE", "TRIPLE": clicks
//   200010 .. 200017  "PRESS" "DEPRESS" "MOVE" "FOCUSIN" "FOCUSOUT" "CLOSE" "TOOLTIP" "CONTEXTMENU"
//   200022 .. 200034  "TRIGGER" "Cut" "Copy" "Paste" "Reformat" "Find" "Again" "SelectAll",
//                     200030 (none: a focus request), "Undo", 200032 (its text), "Select", "DRAGMOVE"
//
// A name is the modifier prefixes "Alt+", "Shift+", "Ctrl+" (in that order),
// then "WHEELDOWN", "WHEELUP" or "RIGHT" for buttons 5, 4 and 2, then the
// code's part: a right double click is "RIGHTDOUBLE", 124 with Alt and Ctrl
// "Alt+Ctrl+|". Parse accepts fewer names than GetName makes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "type/strings_.h"

class Input_Event {
 public:
  // Codes the runtime itself uses by number.
  static constexpr int32_t kSpace = 32;
  static constexpr int32_t kEscape = 27;
  static constexpr int32_t kDelete = 100021;
  static constexpr int32_t kDown = 100025;
  static constexpr int32_t kEnd = 100028;
  static constexpr int32_t kSingle = 200000;
  static constexpr int32_t kDouble = 200002;
  static constexpr int32_t kTriple = 200003;
  static constexpr int32_t kPress = 200010;
  static constexpr int32_t kDepress = 200011;
  static constexpr int32_t kMove = 200012;
  static constexpr int32_t kFocusIn = 200013;
  static constexpr int32_t kFocusOut = 200014;
  static constexpr int32_t kClose = 200015;
  static constexpr int32_t kToolTip = 200016;
  static constexpr int32_t kContextMenu = 200017;
  static constexpr int32_t kTrigger = 200022;
  static constexpr int32_t kCut = 200023;
  static constexpr int32_t kCopy = 200024;
  static constexpr int32_t kPaste = 200025;
  static constexpr int32_t kReformat = 200026;
  static constexpr int32_t kSelectAll = 200029;
  static constexpr int32_t kFocusRequest = 200030;
  static constexpr int32_t kUndo = 200031;
  static constexpr int32_t kText = 200032;
  static constexpr int32_t kDragMove = 200034;

  // Each builder clears what it does not name: position 0, no modifiers, empty text.
  void InitCode(int32_t code);                                    // button 0
  void InitKey(int32_t code, bool shift, bool ctrl, bool alt);     // button 1
  void InitMouse(int32_t code, int32_t x, int32_t y, bool shift, bool ctrl, bool alt, int32_t button);
  void InitText(int32_t number, std::string_view text);           // code 200032, y = number
  // The event of a key name; an unknown name logs "Key not recognized %s" and leaves code 0.
  void Parse(std::string_view name);

  bool Is(int32_t code) const { return code_ == code; }
  bool IsPrintable() const;     // no modifier held and 33 <= code <= 65535
  bool IsPositional() const;    // x and y carry a position
  int32_t GetCode() const { return code_; }
  int32_t GetX() const { return x_; }
  int32_t GetY() const { return y_; }
  bool GetShift() const { return shift_; }
  bool GetCtrl() const { return ctrl_; }
  bool GetAlt() const { return alt_; }
  int32_t GetButton() const { return button_; }
  std::string GetText() const { return text_; }
  // The event's name, owned by the current AutoUnlocker frame.
  String GetName() const;
  // The same name as bytes.
  std::string NameBytes() const;

 private:
  int32_t code_ = 0;
  int32_t x_ = 0;          // horizontal position for positional codes, in the sender's coordinates
  int32_t y_ = 0;          // vertical position; for a text event the sender's number
  bool shift_ = false;
  bool ctrl_ = false;
  bool alt_ = false;
  int32_t button_ = 0;     // 0 none, 1 left (and keys), 2 right, 4 wheel up, 5 wheel down
  std::string text_;       // UTF-8, only for code 200032
};
