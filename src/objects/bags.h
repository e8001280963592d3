// objects/bags.h - the bag definitions the bag nodes build, and the factories of their run times.
//
// A bag is, for every record of its domain (the group), an ordered set of
// records of its element holder. A definition computes nothing: its run
// time does (runtime/bagrt). The definitions cannot see the run-time
// classes, which live in a higher layer, so a kind's NewRunTime goes through
// a factory that the run-time layer installs at start-up
// (BagRunTime_RegisterFactories), as the holders and columns do. A kind
// whose run time is not built yet keeps Runnable's fatal default.
//
// The definitions with operand checks live in files of their own, named
// after the module their usage errors name: objects/derefeba, projecba,
// sequenba, enumerba, intersba and equalba. The classes here take what they
// are given. References to holders, columns and bags are plain pointers:
// definitions live for the whole run, and none is owned by another.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "objects/column.h"
#include "objects/holder.h"
#include "objects/runnable.h"

// The bag kinds whose run times the run-time layer makes.
enum Bag_RunTimeKind : uint32_t {
  kBagRunTime_Null = 0,
  kBagRunTime_Free = 1,
  kBagRunTime_Union = 2,
  kBagRunTime_Intersect = 3,
  // The sequence, simple derived, forward and virtual bags.
  kBagRunTime_Sequence = 4,
  kBagRunTime_Constant = 5,
  kBagRunTime_Conditional = 6,
  kBagRunTime_Dereference = 7,
  kBagRunTime_Enumerated = 8,
  kBagRunTime_Nest = 9,
  kBagRunTime_Self = 10,
  kBagRunTime_Forward = 11,
  kBagRunTime_Virtual = 12,
  // The equal and project bags.
  kBagRunTime_Equal = 13,
  kBagRunTime_Project = 14,
  kBagRunTime_Imported = 15,   // filled in by the connection layer
  kBagRunTime_KindCount = 16,
};

// Makes the run time of the bag for the context key; the run time registers itself.
using Bag_RunTimeFactory = BagRunTime* (*)(Bag& bag, const Object_Context& key);
// Installs (or, with null, removes) the factory of a kind; called at start-up, never statically.
void Bag_SetRunTimeFactory(uint32_t kind, Bag_RunTimeFactory factory);
// The kind's run time for the key; a kind without a factory is an internal error.
BagRunTime* Bag_MakeRunTime(Bag& bag, uint32_t kind, const Object_Context& key);

using Bag_List = std::vector<Bag*>;

// The common part of the bags that name their two holders: domain, then elements.
class HeldBag : public Bag {
 public:
  HeldBag(std::string_view name, Holder* domain, Holder* elements);
  ~HeldBag() override = 0;

  Holder* Domain() override { return domain_; }
  Holder* ElementHolder() override { return elements_; }

 private:
  Holder* domain_;     // the group holder
  Holder* elements_;   // the holder of the items
};

// No items in any group.
class NullBag : public HeldBag {
 public:
  NullBag(std::string_view name, Holder* domain, Holder* elements) : HeldBag(name, domain, elements) {}
  ~NullBag() override;
  bool IsStaticValue() override { return true; }
  BagRunTime* NewRunTime(const Object_Context& arguments) override;
};

// The application's own stored bag, changed item by item; named by its node's string.
class FreeBag : public HeldBag {
 public:
  FreeBag(std::string_view name, Holder* domain, Holder* elements) : HeldBag(name, domain, elements) {}
  ~FreeBag() override;
  bool IsChangeable() override { return true; }
  BagRunTime* NewRunTime(const Object_Context& arguments) override;
};

// A placeholder whose target a later node defines (kinds 129 and 151). A
// run time made while there is no target reads as empty for the whole run;
// one made with a target finds the target's run time when it is activated.
class ForwardBag : public HeldBag, public Depletable {
 public:
  // Enters the Depletable registry, which must exist.
  ForwardBag(std::string_view name, Holder* domain, Holder* elements, bool flag)
      : HeldBag(name, domain, elements), flag_(flag) {}
  ~ForwardBag() override;
  bool IsForward() override { return true; }
  bool IsStaticValue() override { return flag_; }
  bool IsCheap() override { return true; }
  // A later definition replaces an earlier one.
  void Define(Bag* target) override { target_ = target; }
  void Deplete() override { target_ = nullptr; }
  BagRunTime* NewRunTime(const Object_Context& arguments) override;

  bool Flag() const { return flag_; }
  Bag* Target() const { return target_; }

 private:
  bool flag_;               // kind 151: static
  Bag* target_ = nullptr;   // none until a kind 139 node defines it
};

// A bag whose items a server keeps (kinds 131 and 132); the server is registered with the client.
class ImportedBag : public HeldBag {
 public:
  ImportedBag(std::string_view name, Holder* domain, Holder* elements, bool flag, std::string_view server);
  ~ImportedBag() override;
  bool IsImported() override { return true; }
  BagRunTime* NewRunTime(const Object_Context& arguments) override;

  bool Flag() const { return flag_; }
  const std::string& Server() const { return server_; }
  uint32_t ServerIndex() const { return serverIndex_; }

 private:
  bool flag_;             // kind 131
  std::string server_;    // the server's name
  uint32_t serverIndex_;  // what Client_RegisterServer answered
};

using VirtualBag_Implementations =
    std::map<uint32_t, Bag*, std::less<uint32_t>, FastAllocator<std::pair<const uint32_t, Bag*>, 100, kObject_Category>>;

// A bag dispatched on the descendant of its group (kinds 136 and 137): the
// group is a virtual value, or a pair whose first component is one; kind 138
// nodes add one implementation bag per member. The table is read once, when
// a run time is activated.
class VirtualBag : public HeldBag, public Depletable {
 public:
  // Enters the Depletable registry, which must exist.
  VirtualBag(std::string_view name, Holder* domain, Holder* elements, bool flag)
      : HeldBag(name, domain, elements), flag_(flag) {}
  ~VirtualBag() override;
  bool IsVirtual() override { return true; }
  bool IsStaticValue() override { return flag_; }
  bool IsCheap() override { return true; }
  // The dispatch holder: the domain when it is virtual, else its first component.
  Holder* DispatchHolder();
  // The first implementation of a member stays; a name that is no member stops the load.
  void AddImplementation(std::string_view memberName, Bag* implementation) override;
  void Deplete() override { implementations_.clear(); }
  BagRunTime* NewRunTime(const Object_Context& arguments) override;

  bool Flag() const { return flag_; }
  const VirtualBag_Implementations& Implementations() const { return implementations_; }

 private:
  bool flag_;                                  // kind 137: static
  VirtualBag_Implementations implementations_; // declaration index -> implementation; not owned
};

// The then bag's items where the condition holds, the else bag's where it does not.
class ConditionalBag : public Bag {
 public:
  ConditionalBag(std::string_view name, Column* condition, Bag* then, Bag* otherwise)
      : Bag(name), condition_(condition), then_(then), else_(otherwise) {}
  ~ConditionalBag() override;
  Holder* Domain() override { return condition_->Domain(); }
  Holder* ElementHolder() override { return then_->ElementHolder(); }
  bool IsStaticValue() override {
    return condition_->IsStatic() && then_->IsStaticValue() && else_->IsStaticValue();
  }
  bool IsCheap() override { return true; }
  BagRunTime* NewRunTime(const Object_Context& arguments) override;

  Column* Condition() const { return condition_; }
  Bag* Then() const { return then_; }
  Bag* Else() const { return else_; }

 private:
  Column* condition_;
  Bag* then_;
  Bag* else_;
};

// The operand bag's groups, their items taken as records of another holder.
class NestBag : public Bag {
 public:
  NestBag(std::string_view name, Bag* bag, Holder* holder) : Bag(name), bag_(bag), holder_(holder) {}
  ~NestBag() override;
  Holder* Domain() override { return bag_->Domain(); }
  Holder* ElementHolder() override { return holder_; }
  NestBag* AsNest() override { return this; }
  bool IsStaticValue() override { return bag_->IsStaticValue(); }
  bool IsCheap() override { return true; }
  BagRunTime* NewRunTime(const Object_Context& arguments) override;

  Bag* Operand() const { return bag_; }
  Holder* ItemHolder() const { return holder_; }

 private:
  Bag* bag_;
  Holder* holder_;
};

// Every group holds itself.
class SelfBag : public Bag {
 public:
  SelfBag(std::string_view name, Holder* holder) : Bag(name), holder_(holder) {}
  ~SelfBag() override;
  Holder* Domain() override { return holder_; }
  Holder* ElementHolder() override { return holder_; }
  bool IsStaticValue() override { return true; }
  BagRunTime* NewRunTime(const Object_Context& arguments) override;

 private:
  Holder* holder_;
};

// The naturals 1 to the column's value in each group.
class ConstantBag : public Bag {
 public:
  ConstantBag(std::string_view name, Column* column, Holder* holder) : Bag(name), column_(column), holder_(holder) {}
  ~ConstantBag() override;
  Holder* Domain() override { return column_->Domain(); }
  Holder* ElementHolder() override { return column_->ValueHolder(); }
  ConstantBag* AsConstant() override { return this; }
  bool IsStaticValue() override { return column_->IsStatic(); }
  bool IsCheap() override { return true; }
  BagRunTime* NewRunTime(const Object_Context& arguments) override;

  Column* CountColumn() const { return column_; }
  Holder* GivenHolder() const { return holder_; }

 private:
  Column* column_;
  Holder* holder_;
};

// The inner bag's items over the outer bag's items, by group.
class UnionBag : public Bag {
 public:
  UnionBag(std::string_view name, Bag* outer, Bag* inner) : Bag(name), outer_(outer), inner_(inner) {}
  ~UnionBag() override;
  BagRunTime* NewRunTime(const Object_Context& arguments) override;
  Holder* Domain() override { return outer_->Domain(); }
  Holder* ElementHolder() override { return inner_->ElementHolder(); }

  Bag* Outer() const { return outer_; }
  Bag* Inner() const { return inner_; }

 private:
  Bag* outer_;
  Bag* inner_;
};
