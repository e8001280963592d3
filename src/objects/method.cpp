// objects/method.cpp - the domains of the composite methods and the completion of the placeholders.
#include "objects/method.h"

#include "objects/clients.h"
#include "objects/column.h"
#include "objects/holder.h"

// The server is registered while the definition is built, so its index is there before a run time
// is made.
ImportedMethod::ImportedMethod(Holder* holder, const std::string& serverName, std::string_view name)
    : Method(name), holder_(holder), serverName_(serverName), serverIndex_(Client_RegisterServer(serverName)) {}

// For a product domain this gives its first component, which Loader_CheckMember refuses if it is
// not virtual either.
Holder* VirtualMethod::ImplementationHolder() { return holder_->IsVirtual() ? holder_ : holder_->First(); }

void VirtualMethod::AddImplementation(std::string_view memberName, Method* implementation) {
  // Keyed by the member's position; emplace keeps the entry already there, so a second node for
  // the same member changes nothing.
  implementations_.emplace(ImplementationHolder()->FindMember(memberName), implementation);
}

Holder* DereferenceMethod::Domain() { return reference_->Domain(); }

Holder* ConditionalMethod::Domain() { return condition_->Domain(); }

SequenceMethod::SequenceMethod(const Method_List& methods, std::string_view name) : Method(name), methods_(methods) {
  // Domain() takes front(), which is undefined on an empty list.
  if (methods_.empty()) Error_Raise(6, "objects/method", 22);
}

Holder* SequenceMethod::Domain() { return methods_.front()->Domain(); }

Holder* BagChangeMethod::Domain() { return group_->Domain(); }

// Not the target's domain, whose records the record column yields.
Holder* AssignMethod::Domain() { return value_->Domain(); }

Holder* BagMethod::Domain() { return bag_->Domain(); }

namespace {

Method_RunTimeFactory factories[kMethodRunTime_KindCount] = {};

}  // namespace

void Method_SetRunTimeFactory(uint32_t kind, Method_RunTimeFactory factory) {
  if (kind >= kMethodRunTime_KindCount) Error_Raise(7, "objects/method", __LINE__);
  factories[kind] = factory;
}

MethodRunTime* Method_MakeRunTime(Method& method, uint32_t kind) {
  // The range test comes first, so kind 16 never indexes the 16 entries.
  if (kind >= kMethodRunTime_KindCount || !factories[kind]) Error_Raise(7, "objects/runnable", 28);
  return factories[kind](method);
}
