// runtime/virtuaco_e.cpp - the virtual column's run times.
#include "runtime/virtuaco_e.h"

#include "error/errors.h"
#include "objects/holder.h"
#include "objects/virtcolu.h"
#include "util/timer.h"

// Evaluates a virtual column by passing a read on to the implementation that belongs to the
// record's descendant number. VirtualColumn_NewRunTime picks a class by the domain; its
// constructor queues the object, and Activate later fills a table of implementation run times that
// the reads index. When the records are pairs, Resolve first takes the virtual value out of the
// pair and builds the argument for the implementation. Both forms share the table and the level
// walk, whose deep_ flag serves first as a recursion mark and, after Prepare, as the stored
// result.
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-72> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-72> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-13> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-13> >;

namespace {

// A null pointer fails the cast as well, so it raises the same error as a column of another class.
VirtualColumn* AsVirtual(Object* definition) {
  auto* column = dynamic_cast<VirtualColumn*>(definition);
  // Only the column's own run times enqueue themselves with it.
  if (!column) Error_Raise(7, "runtime/virtuaco_e", 27);
  return column;
}

}  // namespace

VirtualColumn_Prototype<-1>::VirtualColumn_Prototype(Column& column, const Object_Context&)
    : valueHolder_(ColumnRunTime_HolderRunTime(column.ValueHolder())),
      domainHolder_(ColumnRunTime_HolderRunTime(column.Domain())),
      column_(AsVirtual(&column)) {
  Recursive::Enqueue(this, &column, Recursive_Arguments());
}

void VirtualColumn_Prototype<-1>::Activate(Object* definition, const Recursive_Arguments&) {
  VirtualColumn* column = AsVirtual(definition);
  Holder* members = column->ImplementationHolder();
  // Filling with null first leaves a member without an implementation a null slot, which the reads
  // take as no value.
  table_.assign(members->MemberCount(), nullptr);
  // Set before the implementations' run times are made: one that reads this
  // column back must find the table, not activate it a second time.
  activated_ = true;
  // Implementations are keyed by member index but stored by rank: one keyed by index 0 whose
  // member comes third in name order lands in table_[2].
  for (const auto& [index, implementation] : column->Implementations())
    table_[members->MemberRank(index)] = ColumnRunTime_Of(implementation, Object_Context());
}

// Activate is virtual, so a first use through here also fills the pair makers of the derived pair
// form.
const std::vector<ColumnRunTime*>& VirtualColumn_Prototype<-1>::Table() {
  // A run time made after the activation pass fills its table on first use.
  if (!activated_) Activate(column_, Recursive_Arguments());
  return table_;
}

ColumnRunTime* VirtualColumn_Prototype<-1>::ImplementationAt(uint32_t descendant) {
  const std::vector<ColumnRunTime*>& table = Table();
  // The bound values, and numbers no member has, find no implementation.
  return descendant < table.size() ? table[descendant] : nullptr;
}

// Both callers enter with deep_ false, so clearing the mark at the end restores it. Walks after
// Prepare do not mark, because deep_ then holds the stored result.
uint32_t VirtualColumn_Prototype<-1>::Walk() {
  bool marking = !walked_;
  if (marking) deep_ = true;
  uint32_t level = 0;
  for (ColumnRunTime* implementation : Table()) {
    if (!implementation) continue;
    level = Level_Max(level, implementation->GetLevel());
    // 32 is also the answer for a cycle, so the rest need not be asked. Leaving by break rather
    // than return lets the mark be cleared below.
    if (level >= 32) break;
  }
  if (marking) deep_ = false;
  return level;
}

uint32_t VirtualColumn_Prototype<-1>::ComputeLevel() {
  // A walk that is on already has come back through an implementation.
  if (deep_) return 32;
  return Walk();
}

// walked_ is set after the walk: set earlier, it would make Walk run without its mark, and a cycle
// would recurse without end.
void VirtualColumn_Prototype<-1>::Prepare() {
  if (!deep_ && Walk() >= 32) deep_ = true;
  walked_ = true;
}

// An implementation may read this column back, so the flags are tested and set before they are
// passed on; the early return then ends the recursion.
void VirtualColumn_Prototype<-1>::PassFlagsToOperands(uint32_t mask) {
  if (TestAndSet(mask)) return;
  for (ColumnRunTime* implementation : Table())
    if (implementation) implementation->SetFlags(mask);
}

Recno_Ref VirtualColumn_Simple<-1>::ComputeValue(const Recno_Ref& record, ArgumentFrame*) {
  if (!record) return nullptr;
  ColumnRunTime* implementation = ImplementationAt(record->Descendant());
  return implementation ? implementation->GetValue(record->Nested(), nullptr) : nullptr;
}

Recno_Ref VirtualColumn_Simple<-1>::ComputeState(const Recno_Ref& record, ArgumentFrame*, int32_t& state) {
  ColumnRunTime* implementation = record ? ImplementationAt(record->Descendant()) : nullptr;
  if (!implementation) {
    state = 1;
    return nullptr;
  }
  return implementation->GetValueState(record->Nested(), nullptr, state);
}

void VirtualColumn_RunTime<-1>::Activate(Object* definition, const Recursive_Arguments& arguments) {
  VirtualColumn_Prototype<-1>::Activate(definition, arguments);
  VirtualColumn* column = AsVirtual(definition);
  Holder* members = column->ImplementationHolder();
  // Sized like the table, so the range check in ImplementationAt also covers the index that
  // Resolve uses on this vector.
  pairMakers_.assign(members->MemberCount(), nullptr);
  for (const auto& [index, implementation] : column->Implementations())
    if (!members->MemberAt(index)->IsGlobal())
      pairMakers_[members->MemberRank(index)] = ColumnRunTime_HolderRunTime(implementation->Domain());
}

// For a pair (v, s) where v is descendant 2 with nested value n, slot 2 gives the implementation
// and argument becomes the pair (n, s); with a null pair maker it stays s. When null is returned
// argument is left untouched, so callers test the implementation first.
ColumnRunTime* VirtualColumn_RunTime<-1>::Resolve(const Recno_Ref& record, Recno_Ref& argument) {
  if (!record) return nullptr;
  Recno_Ref member = domainHolder_->GetFirst(record);
  if (!member) return nullptr;
  uint32_t descendant = member->Descendant();
  ColumnRunTime* implementation = ImplementationAt(descendant);
  if (!implementation) return nullptr;
  argument = domainHolder_->GetSecond(record);
  if (HolderRunTime_Base* pairs = pairMakers_[descendant]) argument = pairs->MakePair(member->Nested(), argument);
  return implementation;
}

Recno_Ref VirtualColumn_RunTime<-1>::ComputeValue(const Recno_Ref& record, ArgumentFrame*) {
  Recno_Ref argument;
  ColumnRunTime* implementation = Resolve(record, argument);
  return implementation ? implementation->GetValue(argument, nullptr) : nullptr;
}

Recno_Ref VirtualColumn_RunTime<-1>::ComputeState(const Recno_Ref& record, ArgumentFrame*, int32_t& state) {
  Recno_Ref argument;
  ColumnRunTime* implementation = Resolve(record, argument);
  if (!implementation) {
    state = 1;
    return nullptr;
  }
  return implementation->GetValueState(argument, nullptr, state);
}

// A domain that is not virtual is taken to be a pair, since that form reads its records through
// GetFirst and GetSecond of the domain holder.
ColumnRunTime* VirtualColumn_NewRunTime(Column& column, const Object_Context& key) {
  // Always cheap: the Complex flavour is never chosen, so no value cache.
  if (column.Domain()->IsVirtual()) {
    if (column.IsStatic()) return new ColumnRunTime_Adaptor<SecondaryColumn_Static<-72> >(column, key);
    return new ColumnRunTime_Adaptor<SecondaryColumn_Simple<-72> >(column, key);
  }
  if (column.IsStatic()) return new ColumnRunTime_Adaptor<SecondaryColumn_Static<-13> >(column, key);
  return new ColumnRunTime_Adaptor<SecondaryColumn_Simple<-13> >(column, key);
}
