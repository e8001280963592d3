// runtime/virtuaco_e.h - the virtual column's run times: each member's implementation, chosen by the record.
//
//   kind  domain                                     implementation read at
//   -72   the virtual holder                         the record's nested value
//   -13   a pair whose first component is it (v, s)  the pair (nested value of v, s) of the
//                                                    implementation's own domain; s alone
//                                                    for a member on the global holder
//
// The implementation table is indexed by descendant number, the member's
// rank in name order, and is filled when the run time is activated (the
// Recursive pass after loading), because implementations may read the
// virtual column themselves. For the same reason the level walk over the
// implementations marks itself (the deep flag): a walk that comes back to
// the column while it runs answers 32. The column keeps no values of its
// own and has no inverse.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/seccol.h"
#include "util/registry.h"

class VirtualColumn;

template <int N>
class VirtualColumn_Prototype;

// What every run time of the column shares: the table, its activation and the level walk.
template <>
class VirtualColumn_Prototype<-1> : public Recursive, public Preparable {
 public:
  // Enqueues itself for activation and registers its preparation; the column is a VirtualColumn.
  VirtualColumn_Prototype(Column& column, const Object_Context& key);

  // Fills the table from the column's implementations, by the members' ranks.
  void Activate(Object* definition, const Recursive_Arguments& arguments) override;
  // Walks the implementations' levels once and keeps whether they were deep.
  void Prepare() override;

  uint32_t ComputeLevel();
  void PassFlagsToOperands(uint32_t mask);
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { Error_Raise(7, "runtime/virtuaco_e", 61); }
  HolderRunTime_Base* GetValueHolder() { return valueHolder_; }
  HolderRunTime_Base* GetDomainHolder() { return domainHolder_; }

  // By descendant number; null where the member has no implementation.
  const std::vector<ColumnRunTime*>& Table();
  bool IsDeep() const { return deep_; }

 protected:
  // The implementation of the descendant number; null without one or out of range.
  ColumnRunTime* ImplementationAt(uint32_t descendant);

  HolderRunTime_Base* valueHolder_;
  HolderRunTime_Base* domainHolder_;

 private:
  uint32_t Walk();

  VirtualColumn* column_;
  std::vector<ColumnRunTime*> table_;   // implementation run times by descendant number; not owned
  bool activated_ = false;              // the table is filled
  bool walked_ = false;                 // the preparation has run
  bool deep_ = false;                   // a walk is on, or the implementations were found deep
};

template <int N>
class VirtualColumn_Simple;

// Kind -72: records are virtual values.
template <>
class VirtualColumn_Simple<-1> : public VirtualColumn_Prototype<-1> {
 public:
  using VirtualColumn_Prototype<-1>::VirtualColumn_Prototype;

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*);
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame*, int32_t& state);
};

template <int N>
class VirtualColumn_RunTime;

// Kind -13: records are pairs (virtual value, second component).
template <>
class VirtualColumn_RunTime<-1> : public VirtualColumn_Prototype<-1> {
 public:
  using VirtualColumn_Prototype<-1>::VirtualColumn_Prototype;

  // The table, then the pair makers: each implemented member's own domain, unless the member is global.
  void Activate(Object* definition, const Recursive_Arguments& arguments) override;

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*);
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame*, int32_t& state);

 private:
  // The implementation for the pair and the record it is read at.
  ColumnRunTime* Resolve(const Recno_Ref& record, Recno_Ref& argument);

  std::vector<HolderRunTime_Base*> pairMakers_;   // by descendant number; null for none or a global member
};

template <>
class SecondaryColumn_Kind<-72> : public VirtualColumn_Simple<-1> {
 public:
  using VirtualColumn_Simple<-1>::VirtualColumn_Simple;
};

template <>
class SecondaryColumn_Kind<-13> : public VirtualColumn_RunTime<-1> {
 public:
  using VirtualColumn_RunTime<-1>::VirtualColumn_RunTime;
};

extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-72> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-72> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-13> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-13> >;

// -72 over a virtual domain, else -13; Static for a static column, else Simple.
ColumnRunTime* VirtualColumn_NewRunTime(Column& column, const Object_Context& key);
