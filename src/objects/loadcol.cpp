// objects/loadcol.cpp - the column node loader (kinds 64 to 111, but 69): the rows of the kinds built so far.
//
// Rows loaded so far (operands in reading order; "ref" an object reference,
// "str" a pool string); every column but the free column is named by its
// node's default name:
//
//   kind       operands                       builds
//   64  "@"    ref domain, ref value holder   NullColumn
//   71  "G"    ref argument domain,           the operator column of the holders'
//              ref value holder, str function  signature (objects/builtin), else a NullColumn
//   78  "N"    ref initial-value column,      FreeColumn named by the string
//              str name
//   81  "Q"    ref holder                     SelfColumn
//   82  "R"    ref domain, ref value holder   ConstantColumn<bool>, false
//   83  "S"    ref domain, ref value holder   ConstantColumn<bool>, true
//   84  "T"    ref domain, ref value, natural ConstantColumn<unsigned int>
//   85  "U"    ref domain, ref value, Number  ConstantColumn<Number> (low, high word)
//   86  "V"    ref domain, ref value, str     ConstantColumn<String>
//   88  "X"    ref pair holder                KeyColumn of the first component
//   89  "Y"    ref pair holder                KeyColumn of the second component
//   90  "Z"    ref domain, ref global holder  SingletonColumn
//   92  "\"    ref virtual holder, str member PrivateColumn
//   98  "b"    ref Bool holder, ref pair      LessColumn
//   102 "f"    ref domain, ref value holder   RandomColumn
//   104 "h"    ref text holder, ref free      RecnoColumn
//   111 "o"    ref column                     StoredColumn
//
// Example: after node 0 "#global" (10) and node 1 "#number" (13), the node
// 40 02 01 builds NullColumn "2" on the global holder with Number values.
// A reference that does not resolve to the object a row needs stops the load
// with a usage error; a fault of the encoding builds nothing.
#include "objects/loader.h"

#include <utility>

#include "error/errors.h"
#include "main/bytecode.h"
#include "objects/builtin.h"
#include "objects/constcol.h"
#include "objects/freecolu.h"
#include "objects/holder.h"
#include "objects/smallcol.h"
#include "objects/storedco.h"

namespace {

// Two holder references, read in order; false after a fault of the encoding.
bool ReadHolders(ByteCode& bytecode, Holder*& first, Holder*& second) {
  first = Loader_Holder(bytecode);
  second = Loader_Holder(bytecode);
  return !bytecode.Failed();
}

}  // namespace

bool Loader_ColumnNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out) {
  Holder* first = nullptr;
  Holder* second = nullptr;
  switch (kind) {
    case 64:
      if (ReadHolders(bytecode, first, second)) out = new NullColumn(name, first, second);
      return true;
    case 'G': {
      if (!ReadHolders(bytecode, first, second)) return true;
      std::string function = bytecode.ReadString();
      if (!bytecode.Failed()) out = Builtin_NewFunctionColumn(name, first, second, function);
      return true;
    }
    case 'N': {
      Column* initial = Loader_Column(bytecode);
      std::string freeName = bytecode.ReadString();
      if (!bytecode.Failed()) out = new FreeColumn(freeName, initial);
      return true;
    }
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
    case 'f':
      if (ReadHolders(bytecode, first, second)) out = new RandomColumn(name, first, second);
      return true;
    case 'h':
      if (ReadHolders(bytecode, first, second)) out = new RecnoColumn(name, first, second);
      return true;
    case 'o': {
      Column* operand = Loader_Column(bytecode);
      if (!bytecode.Failed()) out = new StoredColumn(name, operand);
      return true;
    }
    default:
      return false;
  }
}
