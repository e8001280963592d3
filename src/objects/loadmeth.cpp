// objects/loadmeth.cpp - reads method nodes and builds or completes method definitions.
#include "objects/loadmeth.h"

#include "main/bytecode.h"
#include "objects/column.h"
#include "objects/holder.h"
#include "objects/method.h"
#include "objects/standins.h"
#include "objects/systemmt.h"

namespace {

// The next reference operand as the object it names, or null once the file
// has shown itself malformed: then nothing more is built from it.
Object* ReadObject(ByteCode& bytecode) {
  uint32_t index = bytecode.ReadReference();
  return bytecode.Failed() ? nullptr : Loader_Object(index);
}

// Each refuses, before anything uses it, a reference to a node that built no
// object of the kind the operand needs.
Holder* ReadHolder(ByteCode& bytecode) {
  Object* object = ReadObject(bytecode);
  if (bytecode.Failed()) return nullptr;
  Holder* holder = object ? object->AsHolder() : nullptr;
  if (!holder) Error_Raise(6, "objects/loadmeth", 26);
  return holder;
}

Column* ReadColumn(ByteCode& bytecode) {
  Object* object = ReadObject(bytecode);
  if (bytecode.Failed()) return nullptr;
  Column* column = object ? object->AsColumn() : nullptr;
  if (!column) Error_Raise(6, "objects/loadmeth", 34);
  return column;
}

Bag* ReadBag(ByteCode& bytecode) {
  Object* object = ReadObject(bytecode);
  if (bytecode.Failed()) return nullptr;
  Bag* bag = object ? object->AsBag() : nullptr;
  if (!bag) Error_Raise(6, "objects/loadmeth", 42);
  return bag;
}

Method* ReadMethod(ByteCode& bytecode) {
  Object* object = ReadObject(bytecode);
  if (bytecode.Failed()) return nullptr;
  Method* method = object ? object->AsMethod() : nullptr;
  if (!method) Error_Raise(6, "objects/loadmeth", 50);
  return method;
}

// The n methods of a sequence. The count is outside input: it only bounds
// the loop, which ends as soon as the node table runs out.
Method_List ReadMethods(ByteCode& bytecode) {
  uint32_t count = bytecode.ReadNatural();
  Method_List methods;
  for (uint32_t i = 0; i < count && !bytecode.Failed(); ++i) methods.push_back(ReadMethod(bytecode));
  return methods;
}

// Reads the operands of a method node in order and builds what it says;
// null when the node builds nothing.
Object* Build(uint32_t kind, ByteCode& bytecode, const std::string& name) {
  switch (kind) {
    case 192: {
      Holder* holder = ReadHolder(bytecode);
      return bytecode.Failed() ? nullptr : new NopMethod(holder, name);
    }
    case 193: {
      Holder* holder = ReadHolder(bytecode);
      return bytecode.Failed() ? nullptr : new ForwardMethod(holder, name);
    }
    case 194:
      bytecode.ReadReference();
      bytecode.ReadString();
      return nullptr;
    case 195: {
      Holder* holder = ReadHolder(bytecode);
      std::string server = bytecode.ReadString();
      std::string imported = bytecode.ReadString();
      return bytecode.Failed() ? nullptr : new ImportedMethod(holder, server, imported);
    }
    case 197: {
      Holder* holder = ReadHolder(bytecode);
      std::string systemName = bytecode.ReadString();
      return bytecode.Failed() ? nullptr : new SystemMethod(holder, systemName, name);
    }
    case 198: {
      Holder* holder = ReadHolder(bytecode);
      return bytecode.Failed() ? nullptr : new VirtualMethod(holder, name);
    }
    case 199: {
      Method* implementation = ReadMethod(bytecode);
      Method* virtualMethod = ReadMethod(bytecode);
      std::string member = bytecode.ReadString();
      if (!bytecode.Failed()) virtualMethod->AddImplementation(member, implementation);
      return nullptr;
    }
    case 200: {
      Method* target = ReadMethod(bytecode);
      Method* forward = ReadMethod(bytecode);
      if (!bytecode.Failed()) forward->Define(target);
      return nullptr;
    }
    case 201: {
      Column* reference = ReadColumn(bytecode);
      Method* method = ReadMethod(bytecode);
      return bytecode.Failed() ? nullptr : new DereferenceMethod(reference, method, name);
    }
    case 202: {
      Column* condition = ReadColumn(bytecode);
      Method* then = ReadMethod(bytecode);
      Method* otherwise = ReadMethod(bytecode);
      return bytecode.Failed() ? nullptr : new ConditionalMethod(condition, then, otherwise, name);
    }
    case 203: {
      Method_List methods = ReadMethods(bytecode);
      return bytecode.Failed() ? nullptr : new SequenceMethod(methods, name);
    }
    case 204:
    case 205: {
      Bag* bag = ReadBag(bytecode);
      Column* group = ReadColumn(bytecode);
      Column* item = ReadColumn(bytecode);
      if (bytecode.Failed()) return nullptr;
      if (kind == 204) return new RemoveMethod(bag, group, item, name);
      return new InsertMethod(bag, group, item, name);
    }
    case 206: {
      Column* record = ReadColumn(bytecode);
      Column* target = ReadColumn(bytecode);
      Column* value = ReadColumn(bytecode);
      return bytecode.Failed() ? nullptr : new AssignMethod(record, target, value, name);
    }
    case 207: {
      Holder* domain = ReadHolder(bytecode);
      Holder* created = ReadHolder(bytecode);
      Method* method = ReadMethod(bytecode);
      if (bytecode.Failed()) return nullptr;
      return new NewDereferenceMethod(domain, created, method, created != method->Domain(), name);
    }
    case 208: {
      Bag* bag = ReadBag(bytecode);
      Method* method = ReadMethod(bytecode);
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
