// objects/loadbag_kinds.cpp - the bag node rows of the placeholder, imported, virtual and derived bags.
//
// Rows (operands in reading order; "ref" an object reference resolved as
// the kind named, "str" a pool string, "nat" a natural); every bag but the
// imported one is named by its node's default name:
//
//   kind  operands                          builds
//   129   ref domain, ref element holder    ForwardBag
//   151   the same                          ForwardBag, static
//   130   ref bag, str                      nothing: the operands are dropped
//   131   ref domain, ref element holder,   ImportedBag named by the bag name; the
//         str server, str bag name          server is registered with the client
//   132   the same                          ImportedBag, flag clear
//   136   ref domain, ref element holder    VirtualBag
//   137   the same                          VirtualBag, static
//   138   ref bag I, ref bag V, str member  nothing: V's implementation for the member is I
//   139   ref bag X, ref bag F              nothing: X becomes forward bag F's target
//   140   ref column R, ref bag B           DereferenceBag
//   141   ref column C, ref bag T, ref bag F ConditionalBag
//   143   ref bag B, ref holder P           NestBag
//   144   nat n, ref column C, n x ref bag  EnumeratedBag; n = 0 is refused
//   145   ref holder H                      SelfBag
//   146   ref column C, ref holder H        ConstantBag
//   149   nat n, n x ref bag                SequenceBag (at least two bags)
//
// A virtual bag's domain must be a virtual holder or a pair whose first
// component is one, and a kind 138 member must be one of that holder's.
#include <string>

#include "error/errors.h"
#include "objects/bytecode.h"
#include "objects/bags.h"
#include "objects/derefeba.h"
#include "objects/enumerba.h"
#include "objects/loader.h"
#include "objects/sequenba.h"

namespace {

// `count` bags; false after a fault of the encoding, which ends the loop early.
bool ReadBags(ByteCode& bytecode, uint32_t count, Bag_List& bags) {
  for (uint32_t i = 0; i < count && !bytecode.Failed(); ++i) bags.push_back(Loader_Bag(bytecode));
  return !bytecode.Failed();
}

}  // namespace

bool Loader_DerivedBagNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out) {
  Holder* domain = nullptr;
  Holder* elements = nullptr;
  switch (kind) {
    case 129:
    case 151:
      if (Loader_BagHolders(bytecode, domain, elements)) out = new ForwardBag(name, domain, elements, kind == 151);
      return true;
    case 130:
      Loader_Bag(bytecode);
      bytecode.ReadString();
      return true;
    case 131:
    case 132: {
      if (!Loader_BagHolders(bytecode, domain, elements)) return true;
      std::string server = bytecode.ReadString();
      std::string bagName = bytecode.ReadString();
      if (!bytecode.Failed()) out = new ImportedBag(bagName, domain, elements, kind == 131, server);
      return true;
    }
    case 136:
    case 137: {
      if (!Loader_BagHolders(bytecode, domain, elements)) return true;
      // Without a virtual dispatch holder there are no members to dispatch on.
      if (!(domain->IsVirtual() ? domain : domain->First())->IsVirtual())
        Loader_Refuse("refers to an object that is no virtual holder", "objects/loader", 67);
      out = new VirtualBag(name, domain, elements, kind == 137);
      return true;
    }
    case 138: {
      Bag* implementation = Loader_Bag(bytecode);
      Bag* virtualBag = Loader_Bag(bytecode);
      std::string member = bytecode.ReadString();
      if (bytecode.Failed()) return true;
      if (virtualBag->IsVirtual()) Loader_CheckMember(static_cast<VirtualBag*>(virtualBag)->DispatchHolder(), member);
      virtualBag->AddImplementation(member, implementation);
      return true;
    }
    case 139: {
      Bag* target = Loader_Bag(bytecode);
      Bag* forward = Loader_Bag(bytecode);
      if (!bytecode.Failed()) forward->Define(target);
      return true;
    }
    case 140: {
      Column* reference = Loader_Column(bytecode);
      Bag* bag = Loader_Bag(bytecode);
      if (!bytecode.Failed()) out = new DereferenceBag(name, reference, bag);
      return true;
    }
    case 141: {
      Column* condition = Loader_Column(bytecode);
      Bag* then = Loader_Bag(bytecode);
      Bag* otherwise = Loader_Bag(bytecode);
      if (!bytecode.Failed()) out = new ConditionalBag(name, condition, then, otherwise);
      return true;
    }
    case 143: {
      Bag* bag = Loader_Bag(bytecode);
      Holder* pairs = Loader_Holder(bytecode);
      if (!bytecode.Failed()) out = new NestBag(name, bag, pairs);
      return true;
    }
    case 144: {
      uint32_t count = bytecode.ReadNatural();
      Column* selector = Loader_Column(bytecode);
      Bag_List bags;
      if (!ReadBags(bytecode, count, bags)) return true;
      // Without a bag the enumerated bag would have no element holder.
      if (bags.empty()) Loader_Refuse("is an enumerated bag without bags", "objects/loadbag", 144);
      out = new EnumeratedBag(name, selector, std::move(bags));
      return true;
    }
    case 145:
      domain = Loader_Holder(bytecode);
      if (!bytecode.Failed()) out = new SelfBag(name, domain);
      return true;
    case 146: {
      Column* count = Loader_Column(bytecode);
      elements = Loader_Holder(bytecode);
      if (!bytecode.Failed()) out = new ConstantBag(name, count, elements);
      return true;
    }
    case 149: {
      uint32_t count = bytecode.ReadNatural();
      Bag_List bags;
      if (ReadBags(bytecode, count, bags)) out = new SequenceBag(name, std::move(bags));
      return true;
    }
    default:
      return false;
  }
}
