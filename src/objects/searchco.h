// objects/searchco.h - the search column: the first item of a group, in a key column's order, not before a value.
//
// For a record r it takes a group g from the group column and a value v
// from the search column. With the order flag set and the self column as
// key, the bag's own order serves and the answer is the item after v (run
// kind -31); otherwise a shared sorter of pairs (key, item) gives the first
// item whose key is not before v (kind -23). The loader makes the pair holder.
#pragma once

#include <string_view>

#include "objects/bags.h"
#include "objects/column.h"

class SearchColumn : public Column {
 public:
  SearchColumn(Bag* bag, Column* key, bool order, Column* search, Column* group, Holder* sortType,
               std::string_view name);

  Holder* Domain() override;
  Holder* ValueHolder() override;
  bool IsStatic() override;
  bool IsStaticValue() override { return IsStatic(); }
  bool IsCheap() override;
  bool IsFixedA() override;
  void CollectOperands(Column_Set& set) override;
  ColumnRunTime* NewRunTimeWith(const Object_Context& arguments) override;

  // Whether the bag's own order serves (kind -31).
  bool SearchesOwnBag() { return order_ && key_->IsSelf(); }
  Bag* SearchedBag() const { return bag_; }
  Column* Key() const { return key_; }
  bool Order() const { return order_; }
  Column* Search() const { return search_; }
  Column* Group() const { return group_; }
  Holder* SortType() const { return sortType_; }

 private:
  Bag* bag_;
  Column* key_;
  bool order_;        // set for the backquote kind
  Column* search_;    // v
  Column* group_;     // g; its domain is the column's
  Holder* sortType_;  // pairs (key value, item)
};
