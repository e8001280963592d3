// render/member_shape.h - the shapes of interface members in letters, and the member checks of the bindings.
//
// The control and model bindings each keep tables of the members their
// interface classes export, with the shape every member must have; the
// interface tables hand each member to a check while the bytecode loads.
// The matching and the checks are here, once; each binding supplies its
// tables and the function that stops the load, so that its errors name its
// own file, at a line of their own for each fault.
//
// A shape in letters: C the class "Control", N natural, B bool, S string,
// U Number, P "Pane", W "Window", M "Menu", R "Row", V "Variant", *
// anything; "(x,y)" a pair of x and y. Pairs are tested first component
// first, so a method's parameters are tested from the innermost (the
// object) outwards. A class letter matches only the class bound under that
// name at the time of the check, so classes bind before their members.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

class Holder;
class Column;
class Bag;
class Method;

struct Shape_Member {
  std::string_view name;
  std::string_view argument;   // the domain; a method's parameter holder
  std::string_view value;      // the value holder; a bag's element holder; empty for methods
  bool isStatic;               // the column must be static (its value follows from its arguments)
  bool required;               // used at start-up without a test
};

struct Shape_Event {
  Shape_Member shape;
  uint32_t bit;   // the event mask of the method's handle
};

// The members of one binding by kind.
struct Shape_Tables {
  std::span<const Shape_Member> columns;
  std::span<const Shape_Member> bags;
  std::span<const Shape_Event> methods;
};

// The first check a member failed; kNone also for a name the tables do not list.
enum class Shape_Fault : uint8_t {
  kNone, kColumnArgument, kColumnValue, kColumnNotStatic, kBagArgument, kBagElement, kMethodArgument
};

bool Shape_Matches(Holder* holder, std::string_view shape);
Shape_Fault Shape_CheckColumn(const Shape_Tables& tables, std::string_view name, Column* column);
Shape_Fault Shape_CheckBag(const Shape_Tables& tables, std::string_view name, Bag* bag);
Shape_Fault Shape_CheckMethod(const Shape_Tables& tables, std::string_view name, Method* method);

// The column, bag and method members of an Interface_Checks for one binding: its tables, and `Refuse`, which
// raises a fault (and returns for kNone).
template <const Shape_Tables& kTables, void (*Refuse)(Shape_Fault)>
struct Shape_Checks {
  static void CheckColumn(std::string_view name, Column* column) { Refuse(Shape_CheckColumn(kTables, name, column)); }
  static void CheckBag(std::string_view name, Bag* bag) { Refuse(Shape_CheckBag(kTables, name, bag)); }
  static void CheckMethod(std::string_view name, Method* method) { Refuse(Shape_CheckMethod(kTables, name, method)); }
};
