// render/member_shape.cpp - matching holders against shapes in letters, and the member checks.
#include "render/member_shape.h"

#include "objects/bags.h"
#include "objects/column.h"
#include "objects/holder.h"
#include "objects/interface.h"
#include "objects/method.h"

namespace {

// Compares holders with shape strings by recursive descent and reports the first mismatch of a
// column, bag or method. Each check finds its member by name in the tables it is given, then tests
// the argument before the value, and for columns the static flag last. The names are those of
// classes bound at the moment of the call; a class not yet bound matches nothing.
Holder* ClassNamed(char letter) {
  switch (letter) {
    case 'C': return Interface_Holder("Control");
    case 'P': return Interface_Holder("Pane");
    case 'W': return Interface_Holder("Window");
    case 'M': return Interface_Holder("Menu");
    case 'R': return Interface_Holder("Row");
    case 'V': return Interface_Holder("Variant");
  }
  return nullptr;
}

// Whether the holder has the shape from `at` on; moves `at` past it.
bool Matches(Holder* holder, std::string_view shape, size_t& at) {
  char c = shape[at++];
  // This comes before the null test, so "*" also accepts a missing holder.
  if (c == '*') return true;
  if (!holder) return false;
  switch (c) {
    case 'N': return holder->IsConstant();
    case 'B': return holder->IsBool();
    case 'S': return holder->IsString();
    case 'U': return holder->IsNumber();
    case '(': {
      // A failure leaves `at` inside the shape, which does no harm because every caller gives up
      // at once.
      if (!holder->IsBuild()) return false;
      // For "(C,N)" `at` goes 1 after the bracket, 2 after C, 3 past the comma, 4 after N and 5
      // past the closing bracket.
      if (!Matches(holder->First(), shape, at)) return false;
      ++at;   // ','
      if (!Matches(holder->Second(), shape, at)) return false;
      ++at;   // ')'
      return true;
    }
    default: {
      Holder* named = ClassNamed(c);
      return named && holder == named;
    }
  }
}

const Shape_Member* Find(std::span<const Shape_Member> table, std::string_view name) {
  for (const Shape_Member& member : table)
    if (member.name == name) return &member;
  return nullptr;
}

}  // namespace

// The shape needs at least one letter. Methods have an empty value shape, and Shape_CheckMethod
// never passes it here.
bool Shape_Matches(Holder* holder, std::string_view shape) {
  size_t at = 0;
  return Matches(holder, shape, at);
}

Shape_Fault Shape_CheckColumn(const Shape_Tables& tables, std::string_view name, Column* column) {
  const Shape_Member* member = Find(tables.columns, name);
  if (!member) return Shape_Fault::kNone;
  if (!Shape_Matches(column->Domain(), member->argument)) return Shape_Fault::kColumnArgument;
  if (!Shape_Matches(column->ValueHolder(), member->value)) return Shape_Fault::kColumnValue;
  // The test goes one way: a static column is accepted where none is demanded.
  if (member->isStatic && !column->IsStatic()) return Shape_Fault::kColumnNotStatic;
  return Shape_Fault::kNone;
}

Shape_Fault Shape_CheckBag(const Shape_Tables& tables, std::string_view name, Bag* bag) {
  const Shape_Member* member = Find(tables.bags, name);
  if (!member) return Shape_Fault::kNone;
  if (!Shape_Matches(bag->Domain(), member->argument)) return Shape_Fault::kBagArgument;
  if (!Shape_Matches(bag->ElementHolder(), member->value)) return Shape_Fault::kBagElement;
  return Shape_Fault::kNone;
}

Shape_Fault Shape_CheckMethod(const Shape_Tables& tables, std::string_view name, Method* method) {
  for (const Shape_Event& event : tables.methods)
    if (event.shape.name == name)
      return Shape_Matches(method->Domain(), event.shape.argument) ? Shape_Fault::kNone : Shape_Fault::kMethodArgument;
  return Shape_Fault::kNone;
}
