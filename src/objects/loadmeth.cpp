// objects/loadmeth.cpp - reads method nodes and builds or completes method definitions.
//
// Method node kinds and their operands, in reading order (holder, column,
// bag, method: a reference to an earlier node's object of that kind; string
// and natural: the operand codings of the bytecode):
//
//   kind  operands                          result
//   192   holder                            NopMethod
//   193   holder                            ForwardMethod, no target yet
//   194   method, string                    nothing (both read and dropped)
//   195   holder, string server, string     ImportedMethod named by the last string
//   197   holder, string system name        SystemMethod
//   198   holder                            VirtualMethod
//   199   method I, method V, string        nothing: V gets I for the member named
//   200   method X, method F                nothing: F's target becomes X
//   201   column R, method M                DereferenceMethod
//   202   column C, method T, method E      ConditionalMethod
//   203   natural n, n methods              SequenceMethod (n > 0)
//   204   bag, column, column               RemoveMethod
//   205   bag, column, column               InsertMethod
//   206   column, column, column            AssignMethod; the first column's values must be
//                                           the target's records, the third's its values
//   207   holder D, holder N, method M      NewDereferenceMethod, foreign when N is not M's domain
//   208   bag, method                       BagMethod
//
// Kind 196 is the named method export, which the dispatcher's export step
// reads. Unless the table names it otherwise, an object takes the node's
// default name. A node whose encoding turns out broken on the way builds
// nothing (the file is refused after the node loop).
//
// Example: the node table 10 C0 01 holds node 0, the global holder (kind
// 16), and node 1 of kind 192 whose reference 1 names node 0: a NopMethod
// on the global holder, named "1".
#include "objects/bytecode.h"
#include "objects/column.h"
#include "objects/holder.h"
#include "objects/loader.h"
#include "objects/method.h"
#include "objects/systemmt.h"

namespace {

// The n methods of a sequence. The count is outside input: it only bounds
// the loop, which ends as soon as the node table runs out.
Method_List ReadMethods(ByteCode& bytecode) {
  uint32_t count = bytecode.ReadNatural();
  Method_List methods;
  for (uint32_t i = 0; i < count && !bytecode.Failed(); ++i) methods.push_back(Loader_Method(bytecode));
  return methods;
}

// An assignment writes the record column's records into the target's store
// and its values through the target's value holder: records or values of
// another holder would be written, exported and read back in the wrong form.
void CheckAssignment(Column* record, Column* target, Column* value) {
  if (record->ValueHolder() != target->Domain()) {
    Log_Warning("AssignMethod: %s takes records of %s, not of %s", target->GetName().c_str(),
                target->Domain()->GetName().c_str(), record->ValueHolder()->GetName().c_str());
    Loader_Refuse("assigns to records of another holder than its target column's domain", "objects/loadmeth", 59);
  }
  if (value->ValueHolder() != target->ValueHolder()) {
    Log_Warning("AssignMethod: %s takes values of %s, not of %s", target->GetName().c_str(),
                target->ValueHolder()->GetName().c_str(), value->ValueHolder()->GetName().c_str());
    Loader_Refuse("assigns values of another holder than its target column's value holder", "objects/loadmeth", 64);
  }
}

// Reads the operands of a method node in order and builds what it says;
// null when the node builds nothing.
Object* Build(uint32_t kind, ByteCode& bytecode, const std::string& name) {
  switch (kind) {
    case 192: {
      Holder* holder = Loader_Holder(bytecode);
      return bytecode.Failed() ? nullptr : new NopMethod(holder, name);
    }
    case 193: {
      Holder* holder = Loader_Holder(bytecode);
      return bytecode.Failed() ? nullptr : new ForwardMethod(holder, name);
    }
    case 194:
      bytecode.ReadReference();
      bytecode.ReadString();
      return nullptr;
    case 195: {
      Holder* holder = Loader_Holder(bytecode);
      std::string server = bytecode.ReadString();
      std::string imported = bytecode.ReadString();
      return bytecode.Failed() ? nullptr : new ImportedMethod(holder, server, imported);
    }
    case 197: {
      Holder* holder = Loader_Holder(bytecode);
      std::string systemName = bytecode.ReadString();
      if (bytecode.Failed()) return nullptr;
      // The constructor's own check, made here so that the refusal names the node.
      if (int line = SystemMethod_CheckShape(systemName, holder))
        Loader_Refuse("gives a system method an argument of the wrong shape", "objects/systemmt", line);
      return new SystemMethod(holder, systemName, name);
    }
    case 198: {
      Holder* holder = Loader_Holder(bytecode);
      return bytecode.Failed() ? nullptr : new VirtualMethod(holder, name);
    }
    case 199: {
      Method* implementation = Loader_Method(bytecode);
      Method* virtualMethod = Loader_Method(bytecode);
      std::string member = bytecode.ReadString();
      if (bytecode.Failed()) return nullptr;
      // A virtual method's implementations belong to members of its holder;
      // any other method takes none and ignores the node.
      if (virtualMethod->IsVirtual()) Loader_CheckMember(virtualMethod->ImplementationHolder(), member);
      virtualMethod->AddImplementation(member, implementation);
      return nullptr;
    }
    case 200: {
      Method* target = Loader_Method(bytecode);
      Method* forward = Loader_Method(bytecode);
      if (!bytecode.Failed()) forward->Define(target);
      return nullptr;
    }
    case 201: {
      Column* reference = Loader_Column(bytecode);
      Method* method = Loader_Method(bytecode);
      return bytecode.Failed() ? nullptr : new DereferenceMethod(reference, method, name);
    }
    case 202: {
      Column* condition = Loader_Column(bytecode);
      Method* then = Loader_Method(bytecode);
      Method* otherwise = Loader_Method(bytecode);
      return bytecode.Failed() ? nullptr : new ConditionalMethod(condition, then, otherwise, name);
    }
    case 203: {
      Method_List methods = ReadMethods(bytecode);
      if (bytecode.Failed()) return nullptr;
      if (methods.empty()) Loader_Refuse("is a sequence of no methods", "objects/method", 22);
      return new SequenceMethod(methods, name);
    }
    case 204:
    case 205: {
      Bag* bag = Loader_Bag(bytecode);
      Column* group = Loader_Column(bytecode);
      Column* item = Loader_Column(bytecode);
      if (bytecode.Failed()) return nullptr;
      if (kind == 204) return new RemoveMethod(bag, group, item, name);
      return new InsertMethod(bag, group, item, name);
    }
    case 206: {
      Column* record = Loader_Column(bytecode);
      Column* target = Loader_Column(bytecode);
      Column* value = Loader_Column(bytecode);
      if (bytecode.Failed()) return nullptr;
      CheckAssignment(record, target, value);
      return new AssignMethod(record, target, value, name);
    }
    case 207: {
      Holder* domain = Loader_Holder(bytecode);
      Holder* created = Loader_Holder(bytecode);
      Method* method = Loader_Method(bytecode);
      if (bytecode.Failed()) return nullptr;
      return new NewDereferenceMethod(domain, created, method, created != method->Domain(), name);
    }
    case 208: {
      Bag* bag = Loader_Bag(bytecode);
      Method* method = Loader_Method(bytecode);
      return bytecode.Failed() ? nullptr : new BagMethod(bag, method, name);
    }
  }
  return nullptr;
}

}  // namespace

bool Loader_MethodNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out) {
  if (kind < 192 || kind > 208 || kind == 196) return false;
  out = Build(kind, bytecode, name);
  return true;
}
