// objects/bags.cpp - the plain bag definitions and the table of run-time factories.
#include "objects/bags.h"

#include "error/errors.h"
#include "objects/clients.h"

namespace {

// Zero-initialised, so a null entry marks a kind that has no factory yet. Both functions below
// index it by the kind constant.
Bag_RunTimeFactory factories[kBagRunTime_KindCount] = {};   // filled in by the run-time layer

}  // namespace

// The range test guards the array write. Registering a kind again replaces its factory, and
// passing null makes the kind unavailable again.
void Bag_SetRunTimeFactory(uint32_t kind, Bag_RunTimeFactory factory) {
  if (kind >= kBagRunTime_KindCount) Error_Raise(7, "objects/bags", 12);
  factories[kind] = factory;
}

// Every NewRunTime in this file ends here: the virtual call picks the kind constant, and the table
// turns it into a factory call. The range test must come first, because the second test already
// indexes the table.
BagRunTime* Bag_MakeRunTime(Bag& bag, uint32_t kind, const Object_Context& key) {
  // The run-time layer has not registered this kind (or not yet started).
  if (kind >= kBagRunTime_KindCount || !factories[kind]) Error_Raise(7, "objects/bags", 18);
  return factories[kind](bag, key);
}

// Both holders are given by the creator and kept as they are, without a check.
HeldBag::HeldBag(std::string_view name, Holder* domain, Holder* elements)
    : Bag(name), domain_(domain), elements_(elements) {}

// Runs as part of every concrete kind's destruction.
HeldBag::~HeldBag() {}
// The bodies are empty, but the language still destroys the members and then the base parts after
// each of them.
NullBag::~NullBag() {}
FreeBag::~FreeBag() {}
ForwardBag::~ForwardBag() {}
ImportedBag::~ImportedBag() {}
VirtualBag::~VirtualBag() {}
ConditionalBag::~ConditionalBag() {}
NestBag::~NestBag() {}
SelfBag::~SelfBag() {}
ConstantBag::~ConstantBag() {}
UnionBag::~UnionBag() {}

// The bag passes itself by reference, so the factory works from this definition and the given
// arguments, with no copy made here.
BagRunTime* UnionBag::NewRunTime(const Object_Context& arguments) {
  return Bag_MakeRunTime(*this, kBagRunTime_Union, arguments);
}

BagRunTime* NullBag::NewRunTime(const Object_Context& arguments) {
  return Bag_MakeRunTime(*this, kBagRunTime_Null, arguments);
}

BagRunTime* FreeBag::NewRunTime(const Object_Context& arguments) {
  return Bag_MakeRunTime(*this, kBagRunTime_Free, arguments);
}

// The server index comes from registering the stored name, not the parameter. Members are
// initialised in declaration order, so server_ has to be declared before serverIndex_.
ImportedBag::ImportedBag(std::string_view name, Holder* domain, Holder* elements, bool flag, std::string_view server)
    : HeldBag(name, domain, elements), flag_(flag), server_(server), serverIndex_(Client_RegisterServer(server_)) {}

BagRunTime* ImportedBag::NewRunTime(const Object_Context& arguments) {
  return Bag_MakeRunTime(*this, kBagRunTime_Imported, arguments);
}

// Gives the holder whose members select an implementation: the domain itself when it is virtual,
// otherwise the domain's first holder.
Holder* VirtualBag::DispatchHolder() { return Domain()->IsVirtual() ? Domain() : Domain()->First(); }

// The map key is what the dispatch holder finds for the name, not the name itself. A second
// registration for the same key is dropped without telling the caller, so the order of
// registration matters.
void VirtualBag::AddImplementation(std::string_view memberName, Bag* implementation) {
  // emplace keeps an entry that is there: the first registration wins.
  implementations_.emplace(DispatchHolder()->FindMember(memberName), implementation);
}

BagRunTime* ForwardBag::NewRunTime(const Object_Context& arguments) {
  return Bag_MakeRunTime(*this, kBagRunTime_Forward, arguments);
}

// Only the kind is chosen here; the implementations registered so far stay in the definition that
// is passed on.
BagRunTime* VirtualBag::NewRunTime(const Object_Context& arguments) {
  return Bag_MakeRunTime(*this, kBagRunTime_Virtual, arguments);
}

BagRunTime* ConditionalBag::NewRunTime(const Object_Context& arguments) {
  return Bag_MakeRunTime(*this, kBagRunTime_Conditional, arguments);
}

BagRunTime* NestBag::NewRunTime(const Object_Context& arguments) {
  return Bag_MakeRunTime(*this, kBagRunTime_Nest, arguments);
}

BagRunTime* SelfBag::NewRunTime(const Object_Context& arguments) {
  return Bag_MakeRunTime(*this, kBagRunTime_Self, arguments);
}

BagRunTime* ConstantBag::NewRunTime(const Object_Context& arguments) {
  return Bag_MakeRunTime(*this, kBagRunTime_Constant, arguments);
}
