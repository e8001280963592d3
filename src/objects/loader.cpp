// objects/loader.cpp - the node dispatcher, the node table, the holder nodes and the named exports.
#include "objects/loader.h"

#include <string>
#include <vector>

#include "error/errors.h"
#include "objects/bytecode.h"
#include "objects/holder.h"
#include "objects/interface.h"
#include "objects/loaded.h"
#include "objects/virtuaho.h"
#include "type/strings_.h"

namespace {

// Start-up pool: the table is gone before the pool is released.
using NodeTable = std::vector<Object*, FastAllocator<Object*, 400, kFastMemory_NoCategory>>;

NodeTable* nodeTable = nullptr;   // from Loader_Begin to Loader_End
uint32_t currentNode = 0;         // the node being loaded, for messages

// The object a reference names, or null after a fault of the encoding.
Object* ReadObject(ByteCode& bytecode) {
  uint32_t target = bytecode.ReadReference();
  if (bytecode.Failed()) return nullptr;
  Object* object = Loader_Object(target);
  if (!object) {
    Log_Warning("Usage Error: node %u refers to node %u, which built no object!", currentNode, target);
    Error_Raise(6, "objects/loader", 30);
  }
  return object;
}

// The object a reference names as a T; a referenced object of another kind is a usage error.
template <class T>
T* ReadAs(ByteCode& bytecode, T* (Object::*as)(), const char* wanted, int line) {
  Object* object = ReadObject(bytecode);
  if (!object) return nullptr;
  T* typed = (object->*as)();
  if (!typed) {
    Log_Warning("Usage Error: node %u refers to an object that is no %s!", currentNode, wanted);
    Error_Raise(6, "objects/loader", line);
  }
  return typed;
}

// A named export: the object, then the member name it is bound under.
template <class T>
bool Export(ByteCode& bytecode, T* (*load)(ByteCode&), void (*bind)(std::string_view, T*)) {
  T* object = load(bytecode);
  std::string member = bytecode.ReadString();
  if (!bytecode.Failed()) bind(member, object);
  return true;
}

// Whether the node kind is one of the format's holder, column, bag or method
// kinds or a named export, as opposed to a kind the format does not know.
bool IsKnownKind(uint32_t kind) {
  if (kind >= 16 && kind <= 24) return true;                    // holders, holder export
  if (kind >= 64 && kind <= 111) return true;                   // columns, column export 69
  if (kind >= 128 && kind <= 151) return kind != 134 && kind != 135;   // bags, bag export 133
  return kind >= 192 && kind <= 208;                            // methods, method export 196
}

}  // namespace

void Loader_Begin() {
  delete nodeTable;
  nodeTable = new NodeTable;
}

void Loader_End() {
  delete nodeTable;
  nodeTable = nullptr;
}

Object* Loader_StoreNode(uint32_t index, Object* object) {
  // Outside the loop, or a node stored twice or out of order.
  if (!nodeTable || index < nodeTable->size()) Error_Raise(7, "objects/loader", 60);
  if (index > nodeTable->size()) nodeTable->resize(index, nullptr);  // nodes that built nothing
  nodeTable->push_back(object);
  return object;
}

Object* Loader_Object(uint32_t index) {
  if (!nodeTable) Error_Raise(7, "objects/loader", 67);
  return index < nodeTable->size() ? (*nodeTable)[index] : nullptr;
}

Holder* Loader_Holder(ByteCode& bytecode) { return ReadAs(bytecode, &Object::AsHolder, "holder", 75); }
Column* Loader_Column(ByteCode& bytecode) { return ReadAs(bytecode, &Object::AsColumn, "column", 83); }
Bag* Loader_Bag(ByteCode& bytecode) { return ReadAs(bytecode, &Object::AsBag, "bag", 91); }
Method* Loader_Method(ByteCode& bytecode) { return ReadAs(bytecode, &Object::AsMethod, "method", 99); }

void Loader_Refuse(const char* what, const char* module, int line) {
  Log_Warning("Usage Error: node %u %s!", currentNode, what);
  Error_Raise(6, module, line);
}

void Loader_CheckMember(Holder* holder, const std::string& member) {
  if (!holder->IsVirtual()) Loader_Refuse("refers to an object that is no virtual holder", "objects/loader", 67);
  if (!static_cast<VirtualHolder*>(holder)->HasMember(member))
    Loader_Refuse("names a member its virtual holder does not have", "objects/virtuaho", 29);
}

bool Loader_HolderNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out) {
  (void)name;   // holders carry their own names
  switch (kind) {
    case 16: out = new GlobalHolder("#global"); return true;
    case 17: out = new BoolHolder("#bool"); return true;
    case 18: out = new ConstantHolder("#natural"); return true;
    case 19: out = new NumberHolder("#number"); return true;
    case 20: out = new StringHolder("#string"); return true;
    case 21:
    case 22: {
      std::string holderName = bytecode.ReadString();
      if (bytecode.Failed()) return true;
      // A virtual holder enters the Depletable registry as it is built.
      out = kind == 21 ? static_cast<Holder*>(new FreeHolder(holderName)) : new VirtualHolder(holderName);
      return true;
    }
    case 23: {
      Holder* first = Loader_Holder(bytecode);
      Holder* second = Loader_Holder(bytecode);
      if (bytecode.Failed()) return true;
      // Each product of a product doubles the name: a few dozen bytes of
      // nodes would otherwise ask for gigabytes.
      if (first->GetName().size() + second->GetName().size() + 11 > MAXSTRINGLENGTH)
        Loader_Refuse("builds a product name longer than any text", "objects/loader", 23);
      out = new BuildHolder(BuildHolder_Name(first, second), first, second);
      return true;
    }
    default:
      return false;
  }
}

bool Loader_NamedExport(uint32_t kind, ByteCode& bytecode) {
  switch (kind) {
    case 24: return Export(bytecode, Loader_Holder, Run_BindInterfaceHolder);
    case 69: return Export(bytecode, Loader_Column, Run_BindInterfaceColumn);
    case 133: return Export(bytecode, Loader_Bag, Run_BindInterfaceBag);
    case 196: return Export(bytecode, Loader_Method, Run_BindInterfaceMethod);
    default: return false;
  }
}

namespace {

// The node loop lets go of the Strings its loaders make every kFrameNodes
// nodes, in one frame: a frame of its own for every node cost as much as a
// tenth of the load.
constexpr uint32_t kFrameNodes = 256;

void LoadNodeInFrame(uint32_t kind, ByteCode& bytecode, uint32_t index) {
  currentNode = index;
  std::string name = std::to_string(index);   // the default name: the index in decimal
  Object* object = nullptr;
  if (!Loader_HolderNode(kind, bytecode, name, object) && !Loader_ColumnNode(kind, bytecode, name, object) &&
      !Loader_BagNode(kind, bytecode, name, object) && !Loader_MethodNode(kind, bytecode, name, object) &&
      !Loader_NamedExport(kind, bytecode) && IsKnownKind(kind)) {
    // Passing over a kind that has operands would read the rest of the
    // table out of step: a file with a kind this build cannot load is refused.
    Log_Warning("Usage Error: node %u has the kind %u, which this build cannot load!", index, kind);
    Error_Raise(6, "objects/loader", 145);
  }
  if (!object) return;
  Run_RegisterHolder(object);
  Loader_StoreNode(index, object);
}

}  // namespace

void Loader_LoadNode(uint32_t kind, ByteCode& bytecode, uint32_t index) {
  AutoUnlocker frame;   // owns the Strings the loaders make
  LoadNodeInFrame(kind, bytecode, index);
}

bool Loader_LoadAll(ByteCode& bytecode) {
  Depletable_StartRegistry();
  Loader_Begin();
  uint32_t ahead = bytecode.NodesAhead();
  nodeTable->reserve(ahead);
  Run_ReserveLoadedObjects(ahead);
  uint32_t index = 0;
  uint32_t kind = 0;
  for (bool more = true; more;) {
    AutoUnlocker frame;  // owns the Strings the loaders make
    for (uint32_t n = 0; n < kFrameNodes; ++n) {
      if (!bytecode.NextNode(index, kind)) {
        more = false;
        break;
      }
      LoadNodeInFrame(kind, bytecode, index);
    }
  }
  Loader_End();
  return !bytecode.Failed();
}
