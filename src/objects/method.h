// objects/method.h - the method definitions that the loader builds from method nodes.
//
// A method is an action of the application on one record of its domain. The
// definitions only keep their operands and answer their domain; what each
// does when invoked comes with its run time. The forward and virtual methods
// are placeholders that later nodes complete (a target, implementations per
// member), so they are Depletable as well. The system method, whose shape
// check needs the interface, lives in objects/systemmt.
//
// Operands are not owned: every definition lives for the run.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "objects/runnable.h"

using Method_List = std::vector<Method*, FastAllocator<Method*, 100, kObject_Category>>;
// Declaration position of a member in the dispatch holder -> implementation.
// The method kinds whose run times the run-time layer makes: as for columns,
// each kind's NewRunTime goes through a factory installed at start-up
// (MethodRunTime_RegisterFactories).
enum Method_RunTimeKind : uint32_t {
  kMethodRunTime_Nop = 0,
  kMethodRunTime_Sequence = 1,
  kMethodRunTime_Assign = 2,
  kMethodRunTime_InsertRemove = 3,
  kMethodRunTime_Bag = 4,
  kMethodRunTime_Conditional = 5,
  kMethodRunTime_Dereference = 6,
  kMethodRunTime_NewDereference = 7,
  kMethodRunTime_Forward = 8,
  kMethodRunTime_Virtual = 9,
  kMethodRunTime_System = 10,   // runtime/sysmethrt
  kMethodRunTime_Imported = 11,   // connect/importco
  kMethodRunTime_KindCount = 16,   // room for the kinds still to come
};
using Method_RunTimeFactory = MethodRunTime* (*)(Method& method);
// Installs (or, with null, removes) the factory of a kind; called at start-up, never statically.
void Method_SetRunTimeFactory(uint32_t kind, Method_RunTimeFactory factory);
// The kind's run time; a kind without a factory is an internal error.
MethodRunTime* Method_MakeRunTime(Method& method, uint32_t kind);

using Method_Implementations = std::map<uint32_t, Method*, std::less<uint32_t>,
                                        FastAllocator<std::pair<const uint32_t, Method*>, 100, kObject_Category>>;

class NopMethod : public Method {
 public:
  NopMethod(Holder* holder, std::string_view name) : Method(name), holder_(holder) {}
  Holder* Domain() override { return holder_; }
  MethodRunTime* NewRunTime(const Object_Context&) override { return Method_MakeRunTime(*this, kMethodRunTime_Nop); }

 private:
  Holder* holder_;
};

class ForwardMethod : public Method, public Depletable {
 public:
  ForwardMethod(Holder* holder, std::string_view name) : Method(name), holder_(holder) {}
  Holder* Domain() override { return holder_; }
  MethodRunTime* NewRunTime(const Object_Context&) override { return Method_MakeRunTime(*this, kMethodRunTime_Forward); }
  bool IsForward() override { return true; }
  void Define(Method* target) override { target_ = target; }   // a later definition replaces the earlier
  void Deplete() override { target_ = nullptr; }
  Method* Target() const { return target_; }

 private:
  Holder* holder_;
  Method* target_ = nullptr;   // none until a forward-binding node names it
};

// A method whose action is a message to a server; the server's index is the client's.
class ImportedMethod : public Method {
 public:
  ImportedMethod(Holder* holder, const std::string& serverName, std::string_view name);
  Holder* Domain() override { return holder_; }
  MethodRunTime* NewRunTime(const Object_Context&) override { return Method_MakeRunTime(*this, kMethodRunTime_Imported); }
  const std::string& ServerName() const { return serverName_; }
  uint32_t ServerIndex() const { return serverIndex_; }

 private:
  Holder* holder_;
  std::string serverName_;
  uint32_t serverIndex_;   // 1-based, from the client's list of servers
};

class VirtualMethod : public Method, public Depletable {
 public:
  VirtualMethod(Holder* holder, std::string_view name) : Method(name), holder_(holder) {}
  Holder* Domain() override { return holder_; }
  MethodRunTime* NewRunTime(const Object_Context&) override { return Method_MakeRunTime(*this, kMethodRunTime_Virtual); }
  bool IsVirtual() override { return true; }
  // The holder whose members the implementations belong to: the domain, or its first component.
  Holder* ImplementationHolder() override;
  // The first implementation of a member stays; an unknown member stops the load.
  void AddImplementation(std::string_view memberName, Method* implementation) override;
  void Deplete() override { implementations_.clear(); }
  const Method_Implementations& Implementations() const { return implementations_; }

 private:
  Holder* holder_;
  Method_Implementations implementations_;
};

// Runs M on the record that R gives.
class DereferenceMethod : public Method {
 public:
  DereferenceMethod(Column* reference, Method* method, std::string_view name)
      : Method(name), reference_(reference), method_(method) {}
  Holder* Domain() override;
  MethodRunTime* NewRunTime(const Object_Context&) override { return Method_MakeRunTime(*this, kMethodRunTime_Dereference); }
  Column* Reference() const { return reference_; }
  Method* Dereferenced() const { return method_; }

 private:
  Column* reference_;
  Method* method_;
};

class ConditionalMethod : public Method {
 public:
  ConditionalMethod(Column* condition, Method* then, Method* otherwise, std::string_view name)
      : Method(name), condition_(condition), then_(then), otherwise_(otherwise) {}
  Holder* Domain() override;
  MethodRunTime* NewRunTime(const Object_Context&) override { return Method_MakeRunTime(*this, kMethodRunTime_Conditional); }
  Column* Condition() const { return condition_; }
  Method* Then() const { return then_; }
  Method* Else() const { return otherwise_; }

 private:
  Column* condition_;
  Method* then_;
  Method* otherwise_;
};

// Its domain is its first method's, so an empty sequence stops the load.
class SequenceMethod : public Method {
 public:
  SequenceMethod(const Method_List& methods, std::string_view name);
  Holder* Domain() override;
  MethodRunTime* NewRunTime(const Object_Context&) override {
    return Method_MakeRunTime(*this, kMethodRunTime_Sequence);
  }
  const Method_List& Methods() const { return methods_; }

 private:
  Method_List methods_;   // in node order, never empty
};

// Shared by the insert and remove methods: a bag, the group column, the item column.
class BagChangeMethod : public Method {
 public:
  BagChangeMethod(Bag* bag, Column* group, Column* item, std::string_view name)
      : Method(name), bag_(bag), group_(group), item_(item) {}
  Holder* Domain() override;
  MethodRunTime* NewRunTime(const Object_Context&) override { return Method_MakeRunTime(*this, kMethodRunTime_InsertRemove); }
  Bag* ChangedBag() const { return bag_; }
  Column* Group() const { return group_; }
  Column* Item() const { return item_; }

 private:
  Bag* bag_;
  Column* group_;
  Column* item_;
};

class RemoveMethod : public BagChangeMethod {
 public:
  using BagChangeMethod::BagChangeMethod;
};

class InsertMethod : public BagChangeMethod {
 public:
  using BagChangeMethod::BagChangeMethod;
};

// Writes the value column's value into the target column at the record column's record.
class AssignMethod : public Method {
 public:
  AssignMethod(Column* record, Column* target, Column* value, std::string_view name)
      : Method(name), record_(record), target_(target), value_(value) {}
  Holder* Domain() override;
  MethodRunTime* NewRunTime(const Object_Context&) override { return Method_MakeRunTime(*this, kMethodRunTime_Assign); }
  Column* Record() const { return record_; }
  Column* Target() const { return target_; }
  Column* Value() const { return value_; }

 private:
  Column* record_;
  Column* target_;
  Column* value_;
};

// Runs M on a new record of N, the method being one of D.
class NewDereferenceMethod : public Method {
 public:
  NewDereferenceMethod(Holder* domain, Holder* created, Method* method, bool foreign, std::string_view name)
      : Method(name), domain_(domain), created_(created), method_(method), foreign_(foreign) {}
  Holder* Domain() override { return domain_; }
  MethodRunTime* NewRunTime(const Object_Context&) override { return Method_MakeRunTime(*this, kMethodRunTime_NewDereference); }
  Holder* Created() const { return created_; }
  Method* Dereferenced() const { return method_; }
  bool IsForeign() const { return foreign_; }

 private:
  Holder* domain_;    // D
  Holder* created_;   // N
  Method* method_;    // M
  bool foreign_;      // N is not M's domain
};

// Runs the method on every item of one group of the bag.
class BagMethod : public Method {
 public:
  BagMethod(Bag* bag, Method* method, std::string_view name) : Method(name), bag_(bag), method_(method) {}
  Holder* Domain() override;
  MethodRunTime* NewRunTime(const Object_Context&) override { return Method_MakeRunTime(*this, kMethodRunTime_Bag); }
  Bag* WalkedBag() const { return bag_; }
  Method* Walked() const { return method_; }

 private:
  Bag* bag_;
  Method* method_;
};
