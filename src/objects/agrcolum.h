// objects/agrcolum.h - the splitting columns' definitions: the count and the aggregate columns.
//
// Both are functions of a group of a bag: the count column gives the number
// of items the bag holds in the group, the aggregate column the sum (or,
// for a Number column named "Product", the product) of a column's values
// over them. Their values are always held by the stored flavour and
// computed by a splitting column (runtime/splittco), so a change of one
// item recounts one part of its group. They check nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objects/bags.h"
#include "objects/column.h"
#include "type/numbers.h"

class CountColumn : public Column {
 public:
  CountColumn(std::string_view name, Bag* bag, Holder* valueHolder)
      : Column(name), bag_(bag), valueHolder_(valueHolder) {}

  Holder* Domain() override { return bag_->Domain(); }
  Holder* ValueHolder() override { return valueHolder_; }
  bool IsStatic() override { return bag_->IsStaticValue(); }
  bool IsStaticValue() override { return bag_->IsStaticValue(); }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

  Bag* CountedBag() const { return bag_; }

 private:
  Bag* bag_;             // whose items are counted
  Holder* valueHolder_;  // of the counts
};

// T is Number for a Number column, unsigned int for any other (read as naturals).
template <class T>
class AgregateColumn : public Column {
 public:
  AgregateColumn(Bag* bag, Column* column, std::string_view operation, std::string_view name)
      : Column(name), bag_(bag), column_(column), operation_(operation) {}

  Holder* Domain() override { return bag_->Domain(); }
  Holder* ValueHolder() override { return column_->ValueHolder(); }
  bool IsStatic() override { return bag_->IsStaticValue() && column_->IsStatic(); }
  bool IsStaticValue() override { return IsStatic(); }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

  Bag* AggregatedBag() const { return bag_; }
  Column* Aggregated() const { return column_; }
  const std::string& Operation() const { return operation_; }
  // A Number aggregate multiplies only for the exact name "Product".
  bool IsProduct() const;

 private:
  Bag* bag_;               // over whose items
  Column* column_;         // the aggregated values, a column of the bag's items
  std::string operation_;  // the aggregator's name as the bytecode gives it
};

extern template class AgregateColumn<Number>;
extern template class AgregateColumn<unsigned int>;

// The aggregate of the column over the bag's items, by the column's value holder.
Column* AgregateColumn_New(Bag* bag, Column* column, std::string_view operation, std::string_view name);
