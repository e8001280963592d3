// objects/loadbag_rewrite.cpp - the union, project and equal bag rows and their pattern rewrites.
#include "objects/loadbag_rewrite.h"

#include <utility>

#include "error/errors.h"
#include "objects/bytecode.h"
#include "objects/bags.h"
#include "objects/branchco.h"
#include "objects/dercolum.h"
#include "objects/derefeba.h"
#include "objects/enumerba.h"
#include "objects/equalba.h"
#include "objects/holder.h"
#include "objects/intersba.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/projecba.h"
#include "objects/sequenba.h"
#include "objects/sltcolum.h"
#include "objects/smallcol.h"

namespace {

// Builds the bags of node kinds 147, 148 and 150, replacing certain operand patterns with more
// direct bags. Loader_RewriteBagNode reads the operands and hands them to the union, project or
// equal function. The first two look for a marker text inside the operands and pass a match to
// Loader_InRange or Loader_InIntersection, which take the pattern apart and build an equal or
// intersect bag from its pieces. An equal bag whose key is a marker is first built like any other
// and recognised only when a later union or project node uses it. Without a marker the plain bag
// results, except for one union that becomes a sequence.
constexpr const char* kInRange = "__IN_RANGE__";
constexpr const char* kInIntersection = "__IN_INTERSECTION__";

// An auxiliary object of a rewrite: it lives with the run like a node's.
template <class T>
T* Auxiliary(T* object) {
  // Needed for objects that end up inside another one. The bag a rewrite returns goes out as the
  // node's own object and is not registered here.
  Run_RegisterHolder(object);
  return object;
}

bool HasText(Column* column, const char* text) { return column->ConstantText() == text; }

// A range pattern that does not have the shape the compiler writes: a usage error.
[[noreturn]] void RefuseRange(int line) {
  // The line number is the only thing that tells one failed shape check from another, so each
  // check passes its own.
  Loader_Refuse("has an __IN_RANGE__ pattern the loader cannot rewrite", "objects/loader", line);
}
void RequireRange(bool holds, int line) {
  if (!holds) RefuseRange(line);
}
// An intersection pattern of another shape: the compiler wrote something this loader does not know.
void RequireIntersection(bool holds, int line) {
  if (!holds) Error_Raise(7, "objects/loader", line);
}

// The conditional a pattern's column is, or dereferences to; `indirect` is then that dereference.
ConditionalColumn* PatternConditional(Column* column, DereferenceColumn*& indirect) {
  // Cleared first, so a caller can use it as a flag: null means the conditional was found
  // directly. It can be set even when the result is null, so the result has to be tested first.
  indirect = nullptr;
  if (ConditionalColumn* direct = column->AsConditional()) return direct;
  indirect = column->AsDereference();
  return indirect ? indirect->Dereferenced()->AsConditional() : nullptr;
}

// An intersection pattern's column: a dereference whose reference has the key flag clear and
// whose dereferenced column has it set; the checks fail at the lines `line` to `line` + 2.
void RequireItemKey(Column* column, int line) {
  DereferenceColumn* through = column->AsDereference();
  RequireIntersection(through != nullptr, line);
  RequireIntersection(through->Reference()->IsKeyFlagClear(), line + 1);
  RequireIntersection(through->Dereferenced()->IsKeyFlagSet(), line + 2);
}

}  // namespace

std::string Loader_SuffixName(const std::string& name, const char* suffix) { return name + suffix; }

// Removes the innermost reference of a dereference chain, which must have the key flag set. If
// D(r, c) reads c through r, then D(D(k, a), b) with k flagged becomes D(a, b): the inner call
// returns a, and the outer level is rebuilt around it. A chain that ends in anything else stops
// with kind 7.
Column* Loader_HeadColumn(Column* column) {
  DereferenceColumn* dereference = column->AsDereference();
  if (!dereference) Error_Raise(7, "objects/loader", 1305);
  if (dereference->Reference()->IsKeyFlagSet()) return dereference->Dereferenced();
  return Auxiliary(new DereferenceColumn(Loader_HeadColumn(dereference->Reference()), dereference->Dereferenced(),
                                         Loader_SuffixName(dereference->GetName(), "-HEAD")));
}

// Turns a range pattern into an equal bag whose key is the pair (low, high). The index must read:
// if key < low then null, else if high < key then null, else the marker. The source must be a nest
// over a dereferenced bag; that bag's operand supplies the items and its reference the group.
Bag* Loader_InRange(Bag* source, Column* index, const std::string& name) {
  // Logged before the shape checks, so the name is on record even when one of them stops the load.
  Log_Warning("Processing __IN_RANGE__ %s", name.c_str());
  NestBag* nest = source->AsNest();
  RequireRange(nest != nullptr, 1318);
  DereferenceColumn* indirect = nullptr;   // DX
  ConditionalColumn* outer = PatternConditional(index, indirect);
  RequireRange(outer != nullptr, 1321);
  RequireRange(outer->Then()->IsNull(), 1323);
  ConditionalColumn* inner = outer->Else()->AsConditional();
  RequireRange(inner != nullptr, 1325);
  RequireRange(inner->Then()->IsNull(), 1326);
  RequireRange(HasText(inner->Else(), kInRange), 1327);
  DereferenceColumn* below = outer->Condition()->AsDereference();   // key < low
  RequireRange(below != nullptr, 1330);
  DereferenceColumn* above = inner->Condition()->AsDereference();   // high < key
  RequireRange(above != nullptr, 1331);
  RequireRange(below->Dereferenced()->IsLess(), 1332);
  RequireRange(above->Dereferenced()->IsLess(), 1333);
  // Both comparisons are "less" over a pair, with the key on opposite sides: (key, low) in the
  // first, (high, key) in the second. That is why the key is the first column here and the second
  // column of the other.
  SelectColumn* lower = below->Reference()->AsSelect();
  RequireRange(lower != nullptr, 1336);
  SelectColumn* upper = above->Reference()->AsSelect();
  RequireRange(upper != nullptr, 1337);
  Column* key = lower->FirstColumn();
  // Compares names, not pointers, so two separate column objects of the same name count as one
  // key.
  RequireRange(key->GetName() == upper->SecondColumn()->GetName(), 1338);

  // Inside the pattern the bounds are reached through a flagged reference. The new index is read
  // without that step, so it is stripped from both.
  Column* low = Loader_HeadColumn(lower->SecondColumn());
  Column* high = Loader_HeadColumn(upper->FirstColumn());
  // The pair's holder is made from the value holders of the stripped bounds, so its components
  // agree with the select column built on it.
  Holder* bounds = Auxiliary(
      new BuildHolder(Loader_SuffixName(name, "-INDEXTYPE"), low->ValueHolder(), high->ValueHolder()));
  Column* range = Auxiliary(new SelectColumn(bounds, low, high, Loader_SuffixName(name, "-NEWINDEX")));

  DereferenceBag* groups = nest->Operand()->AsDereference();
  RequireRange(groups != nullptr, 1348);
  // The group column is handed to the equal bag as its argument, and only a static one is
  // accepted.
  RequireRange(groups->Reference()->IsStatic(), 1349);
  Bag* items = groups->Operand();
  Column* group = groups->Reference();

  SelectColumn* indirectPair = nullptr;   // SX
  Column* keyed = nullptr;                // K
  // Finds the column that leads from the nested element to the key. With an indirect pattern the
  // key is expressed in terms of the pair SX, so it has to be carried over to that pair's second
  // component; otherwise it can be used as it stands.
  if (indirect) {
    indirectPair = indirect->Reference()->AsSelect();
    RequireRange(indirectPair != nullptr, 1358);
    if (key->IsKeyFlagClear()) {
      keyed = indirectPair->SecondColumn();
    } else {
      DereferenceColumn* through = key->AsDereference();   // V0
      RequireRange(through != nullptr, 1362);
      RequireRange(through->Reference()->IsKeyFlagClear(), 1363);
      // Rebuilds the key on the pair's second component: D(clear, v) becomes D(second, v).
      keyed = Auxiliary(new DereferenceColumn(indirectPair->SecondColumn(), through->Dereferenced(),
                                              Loader_SuffixName(name, "-NEWGROUP")));
    }
  } else if (key->IsKeyFlagClear()) {
    // The key is the item itself.
    Column* self = Auxiliary(new SelfColumn(Loader_SuffixName(name, "-SELF"), key->ValueHolder()));
    // Returns early because a self column is no dereference and would fail the checks below.
    return new EqualBag(name, items, self, range, group, nullptr);
  } else {
    keyed = key;
  }
  // The key must have the form D(clear, c) with c flagged. Only c goes into the equal bag as its
  // index, and since it is flagged, no sort holder is passed, as in Loader_EqualNode.
  DereferenceColumn* itemKey = keyed->AsDereference();   // V
  RequireRange(itemKey != nullptr, 1369);
  RequireRange(itemKey->Reference()->IsKeyFlagClear(), 1370);
  RequireRange(itemKey->Dereferenced()->IsKeyFlagSet(), 1371);
  // With no indirection, or with a flagged first component, the range fits as built. Otherwise W
  // stands in between, and the range has to be read through it.
  if (!indirect || indirectPair->FirstColumn()->IsKeyFlagSet())
    return new EqualBag(name, items, itemKey->Dereferenced(), range, group, nullptr);
  DereferenceColumn* outerGroup = indirectPair->FirstColumn()->AsDereference();   // W
  RequireRange(outerGroup != nullptr, 1375);
  RequireRange(outerGroup->Reference()->IsKeyFlagSet(), 1376);
  // Chains the two steps: W's dereferenced column is applied first and the range is read from its
  // result.
  Column* moved =
      Auxiliary(new DereferenceColumn(outerGroup->Dereferenced(), range, Loader_SuffixName(name, "-NEWINDEX2")));
  return new EqualBag(name, items, itemKey->Dereferenced(), moved, group, nullptr);
}

// Turns an intersection pattern into an intersect bag of the outer bag and a second bag derived
// from the nested one. The pattern must read: if left equals right then the marker, else null. The
// marker thus sits in the "then" branch, unlike in the range pattern, where it comes last.
Bag* Loader_InIntersection(Bag* outer, Bag* nested, Column* pattern, const std::string& name) {
  Log_Warning("Parsing INTERSECTION %s", name.c_str());
  NestBag* nest = nested->AsNest();
  RequireIntersection(nest != nullptr, 1386);
  DereferenceBag* groups = nest->Operand()->AsDereference();
  RequireIntersection(groups != nullptr, 1388);

  // The second bag: the nested items at the outer bag's groups.
  Column* reference = groups->Reference();
  Bag* second = nullptr;
  // Three reference shapes are accepted. A flagged reference lets the operand serve as it is;
  // D(flagged, r) leaves a dereference by r; a pair of two such columns leaves a dereference by
  // the pair of their remainders. Anything else is refused.
  if (reference->IsKeyFlagSet()) {
    second = groups->Operand();
  } else if (DereferenceColumn* through = reference->AsDereference();
             through && through->Reference()->IsKeyFlagSet()) {
    second = Auxiliary(
        new DereferenceBag(Loader_SuffixName(name, "-INTERSECT2"), through->Dereferenced(), groups->Operand()));
  } else {
    SelectColumn* select = reference->AsSelect();
    RequireIntersection(select != nullptr, 1397);
    DereferenceColumn* first = select->FirstColumn()->AsDereference();
    DereferenceColumn* last = select->SecondColumn()->AsDereference();
    RequireIntersection(first && last, 1400);
    RequireIntersection(first->Reference()->IsKeyFlagSet() && last->Reference()->IsKeyFlagSet(), 1401);
    // Drops the flagged step from both components but keeps the original pair's value holder.
    Column* pair = Auxiliary(new SelectColumn(select->ValueHolder(), first->Dereferenced(), last->Dereferenced(),
                                              Loader_SuffixName(name, "-INTERSECT-SELECT")));
    second = Auxiliary(new DereferenceBag(Loader_SuffixName(name, "-INTERSECT2"), pair, groups->Operand()));
  }

  DereferenceColumn* indirect = nullptr;   // DZ
  ConditionalColumn* condition = PatternConditional(pattern, indirect);
  RequireIntersection(condition != nullptr, 1410);
  RequireIntersection(condition->Else()->IsNull(), 1412);
  RequireIntersection(HasText(condition->Then(), kInIntersection), 1413);
  EqualColumn* equal = condition->Condition()->AsEqual();
  RequireIntersection(equal != nullptr, 1415);

  // The same-elements flag: the items themselves, or pairs keyed by the outer items.
  bool sameElements = false;
  Column* left = equal->First();
  if (!indirect) {
    DereferenceColumn* right = equal->Second()->AsDereference();
    RequireIntersection(right != nullptr, 1419);
    RequireIntersection(right->Reference()->IsKeyFlagSet(), 1420);
    RequireIntersection(right->Dereferenced()->IsKeyFlagClear(), 1421);
    // A left side with the flag clear is the item itself. Any other must be D(clear, flagged), an
    // item's key, which means the second bag holds pairs.
    if (left->IsKeyFlagClear()) {
      sameElements = true;
    } else {
      RequireItemKey(left, 1425);
    }
  } else {
    RequireIntersection(equal->Second()->IsKeyFlagSet(), 1430);
    SelectColumn* select = indirect->Reference()->AsSelect();
    RequireIntersection(select != nullptr, 1432);
    DereferenceColumn* head = select->FirstColumn()->AsDereference();
    RequireIntersection(head && head->Reference()->IsKeyFlagSet(), 1434);
    RequireIntersection(head->Dereferenced()->IsKeyFlagClear(), 1435);
    Column* tail = select->SecondColumn();
    // Here the two sides are the equal's left column and the second component of the indirect
    // pair. Both clear gives the same elements; exactly one of them being an item key gives pairs;
    // two item keys are refused by the last check.
    if (left->IsKeyFlagClear()) {
      if (tail->IsKeyFlagClear()) {
        sameElements = true;
      } else {
        RequireItemKey(tail, 1441);
      }
    } else {
      RequireItemKey(left, 1447);
      RequireIntersection(tail->IsKeyFlagClear(), 1450);
    }
  }
  return new IntersectBag(name, outer, second, sameElements);
}

// Tries the two intersection patterns, then the enumerated one, and falls back to a plain union
// bag. The operands are only read, so a failed match leaves them usable for the next attempt.
Bag* Loader_UnionRewrite(Bag* outer, Bag* inner, const std::string& name) {
  NestBag* nest = outer->AsNest();
  ProjectBag* projection = inner->AsProject();
  if (nest && projection) {
    EqualBag* equal = projection->Operand()->AsEqual();
    // First form: the marker is the key of an equal bag below a plain projection. Once the marker
    // is seen there is no way back to a union; a shape that does not fit stops the load.
    if (equal && projection->Function()->IsKeyFlagClear() && HasText(equal->Key(), kInIntersection)) {
      if (!equal->Argument()->IsSelf()) Error_Raise(7, "objects/loader", 1474);
      return Loader_InIntersection(nest->Operand(), equal->Source(), equal->Index(), name);
    }
    ConditionalColumn* condition = projection->Function()->AsConditional();
    EqualColumn* marked = condition ? condition->Condition()->AsEqual() : nullptr;
    // Second form: the marker is compared inside the projection's own condition, so the nested bag
    // is the projection's operand and the pattern is the left side of the comparison.
    if (marked && HasText(marked->Second(), kInIntersection)) {
      const char* what = "has an __IN_INTERSECTION__ projection the loader cannot rewrite";
      if (!condition->Else()->IsNull()) Loader_Refuse(what, "objects/loader", 1482);
      Bag* both = Loader_InIntersection(nest->Operand(), projection->Operand(), marked->First(),
                                        Loader_SuffixName(name, "-INTERSECT"));
      // With the flag clear the projection would change nothing, so the intersection itself is the
      // result and keeps its suffixed name.
      if (condition->Then()->IsKeyFlagClear()) return both;
      DereferenceColumn* through = condition->Then()->AsDereference();
      if (!through) Loader_Refuse(what, "objects/loader", 1488);
      if (!through->Reference()->IsKeyFlagClear()) Loader_Refuse(what, "objects/loader", 1489);
      // The intersection is now an operand and not the node's object, so it has to be registered.
      // What is left of the projection runs over it.
      return new ProjectBag(name, Auxiliary(both), through->Dereferenced());
    }
  }
  // A nest of the constant n over an enumerated bag of n dereferences: their bags one after another.
  ConstantBag* constant = nest ? nest->Operand()->AsConstant() : nullptr;
  EnumeratedBag* cases = inner->AsEnumerated();
  uint32_t count = constant ? constant->CountColumn()->ConstantNatural() : 0;
  // The constant and the number of bags must agree: a constant 3 over three bags qualifies, over
  // two it does not. A count of 0 stands for "no constant" and skips the rewrite.
  if (count != 0 && cases && cases->Selector()->IsKeyFlagClear() && cases->Bags().size() == count) {
    bool fits = true;
    for (Bag* bag : cases->Bags()) {
      DereferenceBag* part = bag->AsDereference();
      DereferenceColumn* through = part ? part->Reference()->AsDereference() : nullptr;
      // One bag that does not fit turns the flag false for good. The null test on the part comes
      // before its use, so an operand that is no dereference bag simply fails the match.
      fits = fits && part &&
             (part->Reference()->IsKeyFlagSet() || (through && through->Reference()->IsKeyFlagSet()));
    }
    // Parts are built only after the whole list has fitted, so a failed match leaves no registered
    // objects behind.
    if (fits) {
      Bag_List parts;
      for (Bag* bag : cases->Bags()) {
        DereferenceBag* part = bag->AsDereference();
        // A flagged reference adds nothing and is dropped. D(flagged, r) keeps r, so that bag is
        // still read through a dereference by r.
        if (part->Reference()->IsKeyFlagSet()) {
          parts.push_back(part->Operand());
        } else {
          Column* head = part->Reference()->AsDereference()->Dereferenced();
          parts.push_back(Auxiliary(new DereferenceBag(Loader_SuffixName(name, "-DEREF"), head, part->Operand())));
        }
      }
      return new SequenceBag(name, std::move(parts));
    }
  }
  return new UnionBag(name, outer, inner);
}

// Looks for the range marker in two places, the key of an equal bag or the projection's own
// condition, and otherwise builds a plain project bag.
Bag* Loader_ProjectRewrite(Bag* bag, Column* function, const std::string& name) {
  EqualBag* equal = bag->AsEqual();
  if (equal && HasText(equal->Key(), kInRange)) {
    // The marker settles that this is a range, so a projection or argument of another form stops
    // the load instead of falling back.
    RequireRange(function->IsKeyFlagClear(), 1543);
    RequireRange(equal->Argument()->IsSelf(), 1544);
    return Loader_InRange(equal->Source(), equal->Index(), name);
  }
  ConditionalColumn* condition = function->AsConditional();
  EqualColumn* marked = condition ? condition->Condition()->AsEqual() : nullptr;
  if (marked && HasText(marked->Second(), kInRange)) {
    RequireRange(condition->Else()->IsNull(), 1551);
    // In this form the bag itself is the nest to search, and the index is the left side of the
    // comparison with the marker.
    Bag* range = Loader_InRange(bag, marked->First(), Loader_SuffixName(name, "-RANGE"));
    if (condition->Then()->IsKeyFlagClear()) return range;
    DereferenceColumn* through = condition->Then()->AsDereference();
    RequireRange(through != nullptr, 1556);
    RequireRange(through->Reference()->IsKeyFlagClear(), 1557);
    // The range becomes an operand here and is registered for that reason; the rest of the
    // projection is applied to its items.
    return new ProjectBag(name, Auxiliary(range), through->Dereferenced());
  }
  return new ProjectBag(name, bag, function);
}

Bag* Loader_EqualNode(Bag* source, Column* index, Column* key, Column* argument, const std::string& name) {
  // A flagged index needs no sorter, which the null last argument tells the equal bag.
  if (index->IsKeyFlagSet()) return new EqualBag(name, source, index, key, argument, nullptr);
  // Any other index is read through a shared sorter of (index value, item) pairs.
  return new EqualBag(name, source, index, key, argument, Loader_SortTypeHolder(index, name));
}

// Returning true means the kind belongs here, even if reading failed and nothing was built. False
// lets Loader_BagNode go on to the derived bag kinds.
bool Loader_RewriteBagNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out) {
  switch (kind) {
    case 147: {
      Bag* outer = Loader_Bag(bytecode);
      Bag* inner = Loader_Bag(bytecode);
      if (!bytecode.Failed()) out = Loader_UnionRewrite(outer, inner, name);
      return true;
    }
    case 148: {
      Bag* bag = Loader_Bag(bytecode);
      Column* function = Loader_Column(bytecode);
      if (!bytecode.Failed()) out = Loader_ProjectRewrite(bag, function, name);
      return true;
    }
    case 150: {
      // The operands are read in separate statements because the node's bytes fix their order,
      // while C++ leaves the evaluation order of call arguments open. Failure is tested once,
      // before any of them is used.
      Bag* source = Loader_Bag(bytecode);
      Column* index = Loader_Column(bytecode);
      Column* key = Loader_Column(bytecode);
      Column* argument = Loader_Column(bytecode);
      if (!bytecode.Failed()) out = Loader_EqualNode(source, index, key, argument, name);
      return true;
    }
    default:
      return false;
  }
}
