// objects/column.h - Column, the definition of a function from a domain holder to a value holder.
//
// Besides the defaults that column kinds inherit, the base works out the
// context key of a column: of the parameters bound around a calculation,
// only the trailing ones that the column really reaches through its operands
// matter, so contexts that agree on those share one run time. The parameters
// are the members of the pooled shareable item set, which the sharing
// registry (objects/sharing) fills in after loading; until it installs its
// answer no column is one.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "objects/runnable.h"

class ConditionalColumn;
class DereferenceColumn;
class SelectColumn;
class EqualColumn;

// Ordered by address.
using Column_Set = std::set<Column*, std::less<Column*>, FastAllocator<Column*, 100, kObject_Category>>;
using Column_List = std::vector<Column*, FastAllocator<Column*, 100, kObject_Category>>;

class Column : public Runnable<ColumnRunTime>, public Valuable {
 public:
  explicit Column(std::string_view name) : Runnable(name) {}
  ~Column() override = 0;

  Column* AsColumn() override { return this; }
  // The longest tail of the arguments whose members are all parameters the column reaches.
  Object_Context Context(const Object_Context& arguments) override;

  virtual Holder* ValueHolder() = 0;
  virtual bool IsChangeable() { return false; }
  virtual bool NeverNull() { return false; }
  virtual bool IsStatic() { return false; }
  // The three default to the domain's IsGlobal each; kinds override them one by one.
  virtual bool IsFixedA();
  virtual bool IsFixedB();
  virtual bool IsFixedC();
  virtual bool IsVirtual() { return false; }
  virtual bool IsForward() { return false; }
  virtual bool IsImported() { return false; }
  // Distinct records give distinct values; the values ascend with the
  // records; SeekArgument (FindRecord) finds where a walk reaches a value.
  // All three hold by default only over a single record.
  virtual bool IsInjective();
  virtual bool KeepsOrder();
  virtual bool IsSeekable();
  virtual std::string ConstantText() { return std::string(); }
  virtual uint32_t ConstantNatural() { return 0; }
  // The columns this composite shares between its operands; one shared empty list by default.
  virtual const Column_List& SharedList();
  virtual bool IsKeyFlagSet() { return false; }
  virtual bool IsKeyFlagClear() { return false; }
  virtual bool IsSelf() { return false; }
  virtual bool IsNull() { return false; }
  virtual bool IsLess() { return false; }
  virtual ConditionalColumn* AsConditional() { return nullptr; }
  virtual DereferenceColumn* AsDereference() { return nullptr; }
  virtual SelectColumn* AsSelect() { return nullptr; }
  virtual EqualColumn* AsEqual() { return nullptr; }
  virtual Holder* ImplementationHolder() { return ValueHolder(); }
  virtual void AddImplementation(std::string_view memberName, Column* implementation) {
    (void)memberName;
    (void)implementation;
  }
  virtual void Define(Column* target) { (void)target; }
  // Composites add each operand with Column_AddOperandClosure.
  virtual void CollectOperands(Column_Set& set) { (void)set; }
  // Composites pass the operands that bound them to Column_FindBoundary.
  virtual void CollectBoundary(const Column_Set& stop, Column_Set& result) {
    (void)stop;
    (void)result;
  }
  // A bound parameter reads its frame; below bytecode 13 a free parameter
  // is bound first; otherwise the kind's NewRunTimeWith.
  ColumnRunTime* NewRunTimeFor(const Object_Context& arguments) override;
  // Only the empty context, unless a composite can run inside one.
  virtual ColumnRunTime* NewRunTimeWith(const Object_Context& arguments);

 private:
  friend void Column_FindBoundary(Column* column, const Column_Set& stop, Column_Set& result);

  bool visiting_ = false;          // guards Column_FindBoundary against cycles
  bool contextComputed_ = false;   // contextSet_ is filled
  Column_List contextSet_;         // pooled parameters the column reaches, by address
};

// The base of constant and operator columns: static in value and definition.
class StaticColumn : public Column {
 public:
  explicit StaticColumn(std::string_view name) : Column(name) {}
  bool IsStatic() override { return true; }
  bool IsStaticValue() override { return true; }
};

// Adds the column and, when it was not there yet, everything it reaches through operands.
void Column_AddOperandClosure(Column* column, Column_Set& set);
// Adds to `result` the members of `stop` that the column reaches without passing another one.
void Column_FindBoundary(Column* column, const Column_Set& stop, Column_Set& result);

// The first member of the column's SharedList that the arguments leave
// unbound and whose operands reach no other unbound member; null when none.
Column* Column_FindFreeParameter(Column* column, const Object_Context& arguments);
// The arguments followed by the column's free parameter.
Object_Context Column_ExtendContext(Column* column, const Object_Context& arguments);

// The column kinds whose run times the run-time layer makes. The definitions
// cannot see the run-time classes, so each kind's NewRunTime goes through a
// factory that the run-time layer installs at start-up
// (ColumnRunTime_RegisterFactories), as the holders do.
enum Column_RunTimeKind : uint32_t {
  kColumnRunTime_Parameter = 0,   // a column bound in its own context: reads its argument frame
  kColumnRunTime_Binding = 1,     // binds the column's free parameter, then evaluates it
  kColumnRunTime_Null = 2,
  kColumnRunTime_Key = 3,
  kColumnRunTime_Less = 4,
  kColumnRunTime_Private = 5,
  kColumnRunTime_Random = 6,
  kColumnRunTime_Recno = 7,
  kColumnRunTime_Self = 8,
  kColumnRunTime_Singleton = 9,
  kColumnRunTime_Stored = 10,
  kColumnRunTime_Operator = 11,   // dispatched on the column's signature
  kColumnRunTime_Constant = 12,
  kColumnRunTime_Free = 13,
  kColumnRunTime_Conditional = 14,
  kColumnRunTime_Else = 15,
  kColumnRunTime_Enumerated = 16,
  kColumnRunTime_Equal = 17,
  kColumnRunTime_Select = 18,
  kColumnRunTime_Forward = 19,
  kColumnRunTime_Dereference = 20,
  kColumnRunTime_Inherit = 21,
  kColumnRunTime_Virtual = 22,
  kColumnRunTime_Nest = 23,
  kColumnRunTime_New = 24,
  kColumnRunTime_System = 25,           // a system value without argument
  kColumnRunTime_SystemFunction = 26,   // dispatched on the family and signature
  kColumnRunTime_Imported = 27,
  kColumnRunTime_Count = 28,
  kColumnRunTime_AggregateNumber = 29,
  kColumnRunTime_AggregateNatural = 30,
  kColumnRunTime_Search = 31,
  kColumnRunTime_Contains = 32,
  kColumnRunTime_IsEmpty = 33,
  kColumnRunTime_IsBagEmpty = 34,
  kColumnRunTime_Unique = 35,
  kColumnRunTime_Seek = 36,
  kColumnRunTime_KindCount = 37,
};

// Makes the run time of the column for the context key; the run time registers itself.
using Column_RunTimeFactory = ColumnRunTime* (*)(Column& column, const Object_Context& key);
// Installs (or, with null, removes) the factory of a kind; called at start-up, never statically.
void Column_SetRunTimeFactory(uint32_t kind, Column_RunTimeFactory factory);
// The kind's run time for the key; a kind without a factory is an internal error.
ColumnRunTime* Column_MakeRunTime(Column& column, uint32_t kind, const Object_Context& key);

// Whether the column is a member of the pooled shareable item set.
bool Shareable_IsPooledItem(const Column* column);
// Installed by the shareable registry; null restores "no column is pooled".
using Shareable_PooledItemQuery = bool (*)(const Column* column);
void Shareable_SetPooledItemQuery(Shareable_PooledItemQuery query);
