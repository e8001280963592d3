// objects/skcolum.h - the seek column: the n-th item of a group in the order of a key column.
//
// The definition keeps its bag, key column, order flag, position and group
// columns and the pair holder of the sorted items (the loader makes that
// holder). It checks nothing, but warns when its group column is a self
// column over naturals: such a seek is far slower than it could be.
#pragma once

#include <string_view>

#include "objects/column.h"

class SeekColumn : public Column {
 public:
  SeekColumn(Bag* bag, Column* key, bool order, Column* position, Column* group, Holder* sortType,
             std::string_view name);

  Holder* Domain() override;
  Holder* ValueHolder() override;
  bool IsStatic() override;
  bool IsStaticValue() override { return IsStatic(); }
  bool IsCheap() override;
  bool IsFixedA() override;
  // Only the empty context; any other stops at the common default.
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

  Bag* SoughtBag() const { return bag_; }
  Column* Key() const { return key_; }
  bool Order() const { return order_; }
  Column* Position() const { return position_; }
  Column* Group() const { return group_; }
  Holder* SortType() const { return sortType_; }

 private:
  Bag* bag_;            // whose items are sought
  Column* key_;         // the sort key of each item
  bool order_;          // the sorted bag's order flag
  Column* position_;    // n, counted from 1
  Column* group_;       // the group g; its domain is the column's
  Holder* sortType_;    // pairs (key value, item)
};
