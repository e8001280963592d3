// objects/loadbag.cpp - the bag node loader (kinds 128 to 151, but 133 to 135): the rows of the kinds built so far.
//
// Rows loaded so far (operands in reading order; "ref" an object reference,
// "str" a pool string):
//
//   kind  operands                          builds
//   128   ref domain, ref element holder    NullBag, named by the node's default name
//   142   ref domain, ref element holder,   FreeBag named by the string
//         str name
//   147, 148, 150 and the pattern rewrites: objects/loadbag_rewrite
//
// Example: after node 0 "#global" (10) and node 1 "#natural" (12), the node
// 8E 02 01 00 with pool string 0 "Tags" builds the free bag "Tags" of
// naturals in one global group. A reference that does not resolve to a
// holder stops the load with a usage error; a fault of the encoding builds
// nothing. The rows of the placeholder, imported, virtual and derived bags
// are in objects/loadbag_kinds.
#include "objects/bytecode.h"
#include "objects/bags.h"
#include "objects/loadbag_rewrite.h"
#include "objects/loader.h"

bool Loader_BagHolders(ByteCode& bytecode, Holder*& domain, Holder*& elements) {
  domain = Loader_Holder(bytecode);
  elements = Loader_Holder(bytecode);
  return !bytecode.Failed();
}

bool Loader_BagNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out) {
  Holder* domain = nullptr;
  Holder* elements = nullptr;
  switch (kind) {
    case 128:
      if (Loader_BagHolders(bytecode, domain, elements)) out = new NullBag(name, domain, elements);
      return true;
    case 142: {
      if (!Loader_BagHolders(bytecode, domain, elements)) return true;
      std::string bagName = bytecode.ReadString();
      if (!bytecode.Failed()) out = new FreeBag(bagName, domain, elements);
      return true;
    }
    default:
      return Loader_RewriteBagNode(kind, bytecode, name, out) || Loader_DerivedBagNode(kind, bytecode, name, out);
  }
}
