// objects/smallcol.h - the small column kinds whose value comes from the record alone.
//
// Key, less, null, private, random, record-number, self and singleton
// columns read no other data: each keeps the holders its node gives and
// answers the column queries from them. All but the random column are
// static columns; the random column is a plain column that answers IsStatic
// itself. Their run times live in the run-time layer and are made through
// the factories of objects/column.h.
//
//   kind       holders kept                  ValueHolder           Domain
//   key        pair P, first flag            P.First or P.Second   P
//   less       Bool B, pair P                B                     P
//   null       domain D, value V             V                     D
//   private    virtual H, member index m     H.MemberAt(m)         H
//   random     domain D, value V             V                     D
//   record     text T, free F                T                     F
//   self       H                             H                     H
//   singleton  domain D, global G            G                     D
#pragma once

#include <cstdint>
#include <string_view>

#include "objects/column.h"

// A pair's first component (flag set) or second component.
class KeyColumn : public StaticColumn {
 public:
  KeyColumn(std::string_view name, Holder* pair, bool first);

  Holder* Domain() override { return pair_; }
  Holder* ValueHolder() override;
  bool NeverNull() override { return true; }
  bool IsKeyFlagSet() override { return first_; }
  bool IsKeyFlagClear() override { return !first_; }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

 private:
  Holder* pair_;   // P
  bool first_;     // the first component, else the second
};

// Whether a pair's first component sorts before its second.
class LessColumn : public StaticColumn {
 public:
  LessColumn(std::string_view name, Holder* boolHolder, Holder* pair);

  Holder* Domain() override { return pair_; }
  Holder* ValueHolder() override { return bool_; }
  bool NeverNull() override { return true; }
  bool IsLess() override { return true; }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

 private:
  Holder* bool_;   // B
  Holder* pair_;   // P
};

// Null at every record.
class NullColumn : public StaticColumn {
 public:
  NullColumn(std::string_view name, Holder* domain, Holder* value);

  Holder* Domain() override { return domain_; }
  Holder* ValueHolder() override { return value_; }
  bool IsFixedA() override { return true; }
  bool IsFixedB() override { return true; }
  bool IsFixedC() override { return true; }
  bool IsNull() override { return true; }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

 private:
  Holder* domain_;   // D
  Holder* value_;    // V
};

// The nested value of a virtual record of one member, null for the other members.
class PrivateColumn : public StaticColumn {
 public:
  // The member's index is found now; a name that is no member stops the load.
  PrivateColumn(std::string_view name, Holder* virtualHolder, std::string_view member);

  Holder* Domain() override { return virtual_; }
  Holder* ValueHolder() override;
  bool IsFixedA() override { return true; }
  bool IsFixedB() override { return true; }
  bool IsFixedC() override { return true; }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

  uint32_t MemberIndex() const { return member_; }

 private:
  Holder* virtual_;   // H
  uint32_t member_;   // m, the member's declaration index in H
};

// Declared by applications but never run: making its run time is a usage error.
class RandomColumn : public Column {
 public:
  RandomColumn(std::string_view name, Holder* domain, Holder* value);

  Holder* Domain() override { return domain_; }
  Holder* ValueHolder() override { return value_; }
  bool IsStatic() override { return true; }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

 private:
  Holder* domain_;   // D
  Holder* value_;    // V
};

// The identity text of a free record.
class RecnoColumn : public StaticColumn {
 public:
  RecnoColumn(std::string_view name, Holder* text, Holder* free);

  Holder* Domain() override { return free_; }
  Holder* ValueHolder() override { return text_; }
  bool NeverNull() override { return true; }
  bool IsFixedA() override { return true; }
  bool IsFixedB() override { return true; }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

 private:
  Holder* text_;   // T
  Holder* free_;   // F
};

// The record itself.
class SelfColumn : public StaticColumn {
 public:
  SelfColumn(std::string_view name, Holder* holder);

  Holder* Domain() override { return holder_; }
  Holder* ValueHolder() override { return holder_; }
  bool NeverNull() override { return true; }
  bool IsFixedA() override { return true; }
  bool IsFixedB() override { return true; }
  bool IsFixedC() override { return true; }
  bool IsSelf() override { return true; }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

 private:
  Holder* holder_;   // H
};

// The global record, whatever the record.
class SingletonColumn : public StaticColumn {
 public:
  SingletonColumn(std::string_view name, Holder* domain, Holder* global);

  Holder* Domain() override { return domain_; }
  Holder* ValueHolder() override { return global_; }
  bool NeverNull() override { return true; }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

 private:
  Holder* domain_;   // D
  Holder* global_;   // G
};
