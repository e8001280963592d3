// objects/loadcol.cpp - the column node loader (kinds 64 to 111, but 69): the rows of the kinds built so far.
//
// Rows loaded so far (operands in reading order; "ref" an object reference,
// "str" a pool string); every column but the free column is named by its
// node's default name:
//
//   kind       operands                       builds
//   64  "@"    ref domain, ref value holder   NullColumn
//   66  "B"    ref column, str                nothing: the operands are dropped
//   67  "C"    ref column, str server,        ImportedColumn, changeable, named by
//              str column name                the column name; the server is registered
//   68  "D"    the same                       ImportedColumn, read only
//   70  "F"    ref domain, ref value holder,  a system column of the holders' family
//              str system name                (objects/systemco)
//   71  "G"    ref argument domain,           the operator column of the holders'
//              ref value holder, str function  signature (objects/builtin), else a NullColumn
//   77  "M"    ref condition, ref then,       ConditionalColumn
//              ref else
//   78  "N"    ref initial-value column,      FreeColumn named by the string
//              str name
//   80  "P"    natural n, ref selector,       EnumeratedColumn; n = 0 is refused
//              n x ref case
//   81  "Q"    ref holder                     SelfColumn
//   82  "R"    ref domain, ref value holder   ConstantColumn<bool>, false
//   83  "S"    ref domain, ref value holder   ConstantColumn<bool>, true
//   84  "T"    ref domain, ref value, natural ConstantColumn<unsigned int>
//   85  "U"    ref domain, ref value, Number  ConstantColumn<Number> (low, high word)
//   86  "V"    ref domain, ref value, str     ConstantColumn<String>
//   87  "W"    ref pair holder, ref first,    SelectColumn
//              ref second
//   88  "X"    ref pair holder                KeyColumn of the first component
//   89  "Y"    ref pair holder                KeyColumn of the second component
//   90  "Z"    ref domain, ref global holder  SingletonColumn
//   92  "\"    ref virtual holder, str member PrivateColumn
//   98  "b"    ref Bool holder, ref pair      LessColumn
//   99  "c"    ref Bool holder, ref A, ref B  EqualColumn
//   102 "f"    ref domain, ref value holder   RandomColumn
//   104 "h"    ref text holder, ref free      RecnoColumn
//   95  "_"    ref bag, ref column,           AgregateColumn<Number> when the column's
//              str aggregator name            value holder is a Number holder, else
//                                             AgregateColumn<unsigned int>
//   101 "e"    ref bag, ref value holder      CountColumn
//   105 "i"    ref bag, ref key, ref          SeekColumn, order flag set, plus the
//              position, ref group            sort-type holder (below)
//   106 "j"    the same                       SeekColumn, order flag clear
//   96  "`"    ref bag, ref key, ref search,  SearchColumn, order flag set, plus the
//              ref group                      sort-type holder (below)
//   97  "a"    the same                       SearchColumn, order flag clear
//   93  "]"    ref Bool holder, ref column    IsEmptyColumn
//   94  "^"    ref Bool holder, ref bag       IsBagEmptyColumn
//   100 "d"    ref Bool holder, ref bag,      ContainsColumn, the group the record
//              ref value column
//   108 "l"    the same, ref key column       ContainsColumn, the group from the key
//   103 "g"    ref bag                        UniqueColumn
//   110 "n"    ref A, ref B                   ElseColumn
//   111 "o"    ref column                     StoredColumn
//
// The sort-type holder of a seek or search node: a BuildHolder named the node's name
// and "-SORTERTYPE" (node 57: "57-SORTERTYPE") of pairs (the key column's
// value, the key column's domain), registered with the run at once but not
// entered in the node table.
//
// The conditional, else, equal and select columns are Shareable: they are
// built only while the sharing phase is open (objects/sharing).
//
// The reference, forward and polymorphic kinds:
//
//   65  "A"    ref domain, ref value holder   ForwardColumn, not static
//   107 "k"    ref domain, ref value holder   ForwardColumn, static
//   72  "H"    ref domain, ref value holder   VirtualColumn, not static
//   73  "I"    ref domain, ref value holder   VirtualColumn, static
//   74  "J"    ref implementation, ref        nothing: the virtual column gets the
//              virtual column, str member     implementation for the member
//   75  "K"    ref definition, ref forward    nothing: the forward column's target
//   76  "L"    ref R, ref C                   DereferenceColumn
//   79  "O"    ref column, ref pair holder    NestColumn
//   91  "["    ref virtual holder, ref member InheritColumn named by the member, which
//              holder, str member             makes the member holder a member
//   109 "m"    ref free holder, ref column    NewColumn
//
// A virtual column's domain is a virtual holder or a pair holder whose
// first component is one; like an inherit column's holder, any other is a
// usage error.
//
// Example: after node 0 "#global" (10) and node 1 "#number" (13), the node
// 40 02 01 builds NullColumn "2" on the global holder with Number values.
// A reference that does not resolve to the object a row needs stops the load
// with a usage error; a fault of the encoding builds nothing.
#include "objects/loader.h"
#include "objects/loaded.h"

#include <utility>

#include "error/errors.h"
#include "objects/agrcolum.h"
#include "objects/bytecode.h"
#include "objects/branchco.h"
#include "objects/builtin.h"
#include "objects/constcol.h"
#include "objects/dercolum.h"
#include "objects/forwcolu.h"
#include "objects/freecolu.h"
#include "objects/holder.h"
#include "objects/importco.h"
#include "objects/inhcolum.h"
#include "objects/nestcolu.h"
#include "objects/bagcolum.h"
#include "objects/searchco.h"
#include "objects/skcolum.h"
#include "objects/sltcolum.h"
#include "objects/smallcol.h"
#include "objects/storedco.h"
#include "objects/systemco.h"
#include "objects/virtcolu.h"

namespace {

// Two holder references, read in order; false after a fault of the encoding.
bool ReadHolders(ByteCode& bytecode, Holder*& first, Holder*& second) {
  first = Loader_Holder(bytecode);
  second = Loader_Holder(bytecode);
  return !bytecode.Failed();
}

// Two column references, read in order; false after a fault of the encoding.
bool ReadColumnPair(ByteCode& bytecode, Column*& first, Column*& second) {
  first = Loader_Column(bytecode);
  second = Loader_Column(bytecode);
  return !bytecode.Failed();
}

// An enumerated node: the count, the selector, the cases. The count is
// outside input: it only bounds the loop, which ends as soon as the node
// table runs out, and nothing is reserved by it.
Object* LoadEnumerated(ByteCode& bytecode, const std::string& name) {
  uint32_t count = bytecode.ReadNatural();
  Column* selector = Loader_Column(bytecode);
  Column_List cases;
  for (uint32_t i = 0; i < count && !bytecode.Failed(); ++i) cases.push_back(Loader_Column(bytecode));
  if (bytecode.Failed()) return nullptr;
  // Without a case the column would have no value holder.
  if (cases.empty()) {
    Log_Warning("Usage Error: node %s is an enumerated column without cases!", name.c_str());
    Error_Raise(6, "objects/loadcol", 86);
  }
  return new EnumeratedColumn(selector, std::move(cases), name);
}

// Members are looked up in a virtual holder only.
void RequireVirtual(Holder* holder, const std::string& name) {
  if (holder->IsVirtual()) return;
  Log_Warning("Usage Error: node %s refers to an object that is no virtual holder!", name.c_str());
  Error_Raise(6, "objects/loader", 67);
}

}  // namespace

Holder* Loader_SortTypeHolder(Column* key, const std::string& name) {
  auto* holder = new BuildHolder(name + "-SORTERTYPE", key->ValueHolder(), key->Domain());
  Run_RegisterHolder(holder);
  return holder;
}

bool Loader_ColumnNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out) {
  Holder* first = nullptr;
  Holder* second = nullptr;
  switch (kind) {
    case 64:
      if (ReadHolders(bytecode, first, second)) out = new NullColumn(name, first, second);
      return true;
    case 'B':
      Loader_Column(bytecode);
      bytecode.ReadString();
      return true;
    case 'C':
    case 'D': {
      Column* column = Loader_Column(bytecode);
      std::string server = bytecode.ReadString();
      std::string columnName = bytecode.ReadString();
      if (!bytecode.Failed()) out = new ImportedColumn(column, kind == 'C', server, columnName);
      return true;
    }
    case 'F': {
      if (!ReadHolders(bytecode, first, second)) return true;
      std::string systemName = bytecode.ReadString();
      if (!bytecode.Failed()) out = SystemColumn_New(name, first, second, systemName);
      return true;
    }
    case 'G': {
      if (!ReadHolders(bytecode, first, second)) return true;
      std::string function = bytecode.ReadString();
      if (!bytecode.Failed()) out = Builtin_NewFunctionColumn(name, first, second, function);
      return true;
    }
    case 'M': {
      Column* condition = Loader_Column(bytecode);
      Column* then = nullptr;
      Column* otherwise = nullptr;
      if (ReadColumnPair(bytecode, then, otherwise)) out = new ConditionalColumn(condition, then, otherwise, name);
      return true;
    }
    case 'N': {
      Column* initial = Loader_Column(bytecode);
      std::string freeName = bytecode.ReadString();
      if (!bytecode.Failed()) out = new FreeColumn(freeName, initial);
      return true;
    }
    case 'P':
      out = LoadEnumerated(bytecode, name);
      return true;
    case 'Q':
      first = Loader_Holder(bytecode);
      if (!bytecode.Failed()) out = new SelfColumn(name, first);
      return true;
    case 'R':
    case 'S':
      if (ReadHolders(bytecode, first, second)) out = new ConstantColumn<bool>(name, first, second, kind == 'S');
      return true;
    case 'T': {
      if (!ReadHolders(bytecode, first, second)) return true;
      uint32_t natural = bytecode.ReadNatural();
      if (!bytecode.Failed()) out = new ConstantColumn<unsigned int>(name, first, second, natural);
      return true;
    }
    case 'U': {
      if (!ReadHolders(bytecode, first, second)) return true;
      Number number = bytecode.ReadNumber();   // 10^18 or more in magnitude reads as null
      if (!bytecode.Failed()) out = new ConstantColumn<Number>(name, first, second, number);
      return true;
    }
    case 'V': {
      if (!ReadHolders(bytecode, first, second)) return true;
      std::string text = bytecode.ReadString();
      if (!bytecode.Failed()) out = new ConstantColumn<String>(name, first, second, std::move(text));
      return true;
    }
    case 'W': {
      first = Loader_Holder(bytecode);
      Column* a = nullptr;
      Column* b = nullptr;
      if (ReadColumnPair(bytecode, a, b)) out = new SelectColumn(first, a, b, name);
      return true;
    }
    case 'X':
    case 'Y':
      first = Loader_Holder(bytecode);
      if (!bytecode.Failed()) out = new KeyColumn(name, first, kind == 'X');
      return true;
    case 'Z':
      if (ReadHolders(bytecode, first, second)) out = new SingletonColumn(name, first, second);
      return true;
    case 92: {
      first = Loader_Holder(bytecode);
      std::string member = bytecode.ReadString();
      if (bytecode.Failed()) return true;
      // Only a virtual holder has members to look the name up in.
      Loader_CheckMember(first, member);
      out = new PrivateColumn(name, first, member);
      return true;
    }
    case 'b':
      if (ReadHolders(bytecode, first, second)) out = new LessColumn(name, first, second);
      return true;
    case 'c': {
      first = Loader_Holder(bytecode);
      Column* a = nullptr;
      Column* b = nullptr;
      if (ReadColumnPair(bytecode, a, b)) out = new EqualColumn(first, a, b, name);
      return true;
    }
    case 'f':
      if (ReadHolders(bytecode, first, second)) out = new RandomColumn(name, first, second);
      return true;
    case 'h':
      if (ReadHolders(bytecode, first, second)) out = new RecnoColumn(name, first, second);
      return true;
    case 95: {
      Bag* bag = Loader_Bag(bytecode);
      Column* column = Loader_Column(bytecode);
      std::string aggregator = bytecode.ReadString();
      if (!bytecode.Failed()) out = AgregateColumn_New(bag, column, aggregator, name);
      return true;
    }
    case 'e': {
      Bag* bag = Loader_Bag(bytecode);
      first = Loader_Holder(bytecode);
      if (!bytecode.Failed()) out = new CountColumn(name, bag, first);
      return true;
    }
    case 'i':
    case 'j': {
      Bag* bag = Loader_Bag(bytecode);
      Column* key = Loader_Column(bytecode);
      Column* position = nullptr;
      Column* group = nullptr;
      if (!ReadColumnPair(bytecode, position, group)) return true;
      out = new SeekColumn(bag, key, kind == 'i', position, group, Loader_SortTypeHolder(key, name), name);
      return true;
    }
    case 93: {
      first = Loader_Holder(bytecode);
      Column* tested = Loader_Column(bytecode);
      if (!bytecode.Failed()) out = new IsEmptyColumn(first, tested, name);
      return true;
    }
    case 94: {
      first = Loader_Holder(bytecode);
      Bag* bag = Loader_Bag(bytecode);
      if (!bytecode.Failed()) out = new IsBagEmptyColumn(first, bag, name);
      return true;
    }
    case 'd':
    case 'l': {
      first = Loader_Holder(bytecode);
      Bag* bag = Loader_Bag(bytecode);
      Column* value = Loader_Column(bytecode);
      Column* key = kind == 'l' ? Loader_Column(bytecode) : nullptr;
      if (!bytecode.Failed()) out = new ContainsColumn(first, bag, value, key, name);
      return true;
    }
    case 'g': {
      Bag* bag = Loader_Bag(bytecode);
      if (!bytecode.Failed()) out = new UniqueColumn(bag, name);
      return true;
    }
    case 96:
    case 'a': {
      Bag* bag = Loader_Bag(bytecode);
      Column* key = Loader_Column(bytecode);
      Column* search = nullptr;
      Column* group = nullptr;
      if (!ReadColumnPair(bytecode, search, group)) return true;
      out = new SearchColumn(bag, key, kind == 96, search, group, Loader_SortTypeHolder(key, name), name);
      return true;
    }
    case 'n': {
      Column* a = nullptr;
      Column* b = nullptr;
      if (ReadColumnPair(bytecode, a, b)) out = new ElseColumn(a, b, name);
      return true;
    }
    case 'o': {
      Column* operand = Loader_Column(bytecode);
      if (!bytecode.Failed()) out = new StoredColumn(name, operand);
      return true;
    }
    case 'A':
    case 'k':
      if (ReadHolders(bytecode, first, second)) out = new ForwardColumn(first, second, kind == 'k', name);
      return true;
    case 'H':
    case 'I':
      if (!ReadHolders(bytecode, first, second)) return true;
      RequireVirtual(first->IsVirtual() ? first : first->First(), name);
      out = new VirtualColumn(first, second, kind == 'I', name);
      return true;
    case 'J': {
      Column* implementation = Loader_Column(bytecode);
      Column* virtualColumn = Loader_Column(bytecode);
      std::string member = bytecode.ReadString();
      if (bytecode.Failed()) return true;
      // As for a virtual method: the member must be one of the implementation holder's.
      if (virtualColumn->IsVirtual()) Loader_CheckMember(virtualColumn->ImplementationHolder(), member);
      virtualColumn->AddImplementation(member, implementation);
      return true;
    }
    case 'K': {
      Column* definition = Loader_Column(bytecode);
      Column* forward = Loader_Column(bytecode);
      if (!bytecode.Failed()) forward->Define(definition);
      return true;
    }
    case 'L': {
      Column* reference = Loader_Column(bytecode);
      Column* dereferenced = Loader_Column(bytecode);
      if (!bytecode.Failed()) out = new DereferenceColumn(reference, dereferenced, name);
      return true;
    }
    case 'O': {
      Column* operand = Loader_Column(bytecode);
      first = Loader_Holder(bytecode);
      if (!bytecode.Failed()) out = new NestColumn(operand, first, name);
      return true;
    }
    case 91: {
      if (!ReadHolders(bytecode, first, second)) return true;
      std::string member = bytecode.ReadString();
      if (bytecode.Failed()) return true;
      RequireVirtual(first, name);
      out = new InheritColumn(first, second, member);
      return true;
    }
    case 'm': {
      first = Loader_Holder(bytecode);
      Column* operand = Loader_Column(bytecode);
      if (!bytecode.Failed()) out = new NewColumn(first, operand, name);
      return true;
    }
    default:
      return false;
  }
}
