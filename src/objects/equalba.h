// objects/equalba.h - EqualBag: the items of a source bag whose index equals a key, or lies in a key range.
//
// For a group g of the argument column's domain, the bag holds the items of
// the source bag at the group T(g) whose index Q(item) equals the key R(g);
// when R's values are pairs of Q's values, Q(item) lies between the two.
// The constructor checks that the four operands fit together, unless it is
// given the sort-type holder: that bag reads a shared sorter of the source
// by Q, whatever Q is.
#pragma once

#include <string_view>

#include "objects/bags.h"

class EqualBag : public Bag {
 public:
  // `sortType` is the loader's "-SORTERTYPE" holder, or null when Q is a
  // key column for the first component. An R whose marker text is
  // "__IN_RANGE__" or "__IN_INTERSECTION__" makes the bag ephemeral.
  EqualBag(std::string_view name, Bag* source, Column* index, Column* key, Column* argument, Holder* sortType);
  ~EqualBag() override;
  BagRunTime* NewRunTime(const Object_Context& arguments) override;
  Holder* Domain() override { return argument_->Domain(); }
  Holder* ElementHolder() override { return source_->ElementHolder(); }
  bool IsDisjoint() override;
  // One key per group over pairs keyed by their first component.
  bool IsSingleHead() override;
  EqualBag* AsEqual() override { return this; }
  bool IsStaticValue() override;
  bool IsCheap() override { return true; }

  Bag* Source() const { return source_; }
  Column* Index() const { return index_; }
  Column* Key() const { return key_; }
  Column* Argument() const { return argument_; }
  Holder* SortType() const { return sortType_; }
  bool IsEphemeral() const { return ephemeral_; }

 private:
  void Check();   // the operand rules, each a usage error

  Bag* source_;        // S
  Column* index_;      // Q: on S's elements
  Column* key_;        // R: the key, or the key range, per group
  Column* argument_;   // T: static, gives S's group
  Holder* sortType_;   // or null
  bool ephemeral_ = false;
};
