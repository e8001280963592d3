// fuzz/streams_fuzz.cpp - the stream forms: tokens, Strings, Numbers, stored values, changes in both forms, sorted nodes, compact integers.
//
// The first byte chooses the reader, the rest is its stream. No stop is
// documented: every reader fails in the orderly way (its ok flag false),
// and what it read, even partly, must print and be destroyed. A failed
// token must be acknowledged before it goes ("Error #7re19" otherwise).
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "util/readtok.h"
#include "runtime/bldholdr.h"
#include "runtime/numberho.h"
#include "runtime/stringho.h"
#include "type/change.h"
#include "type/numbers.h"
#include "type/recno.h"
#include "type/sorted.h"
#include "type/strings_.h"
#include "util/compact.h"

namespace {

struct Holders {
  NumberHolder_Adaptor numbers;
  StringHolder_Adaptor strings;
  BuildHolder_Adaptor pairs{"#product(#number,#string)", &numbers, &strings};
  BuildHolder_Adaptor nested{"#product(#product(#number,#string),#string)", &pairs, &strings};
};

HolderRunTime_Base* Pick(Holders& holders, uint8_t which) {
  switch (which % 4) {
    case 0: return &holders.numbers;
    case 1: return &holders.strings;
    case 2: return &holders.pairs;
    default: return &holders.nested;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = Fuzz_Init({});
  Fuzz_TrimLogs(directory);
  if (size < 1) return 0;
  static Holders* holders = new Holders;
  AutoUnlocker frame;
  uint8_t selector = data[0];
  ReadToken reader(data + 1, static_cast<uint32_t>(size - 1));
  HolderRunTime_Base* holder = Pick(*holders, selector >> 4);
  switch (selector % 8) {
    case 0: {
      ReadToken token(Token_Serialized{}, reader);
      while (token.IsOk() && token.Remaining()) token.ReadByte();
      token.SetOk();
      break;
    }
    case 1: {
      String text;
      String::Read(reader, text);
      break;
    }
    case 2: {
      Number number;
      number.Read(reader);
      number.Text();
      break;
    }
    case 3: {
      Recno_Ref value;
      value.Read(holder, reader);
      if (value) value->Text();
      break;
    }
    case 4:
    case 5: {
      // The holder form (compressed or not), or the plain form the holder reads itself.
      Change change = selector % 8 == 4 ? Change(holder, nullptr, selector & 0x40, reader) : holder->ReadChange(reader);
      change.TextWith(holder);
      Recno_Ref value = holders->strings.MakeString(String::FromCString("abc"));
      if (holder == &holders->strings) Change::ApplyOn(holder, value, change);
      break;
    }
    case 6: {
      const Sorted_Shared* node = nullptr;
      Sorted_Shared::Read(holder, reader, node);
      Sorted_Shared::AssignRef(node, nullptr);
      break;
    }
    default:
      while (reader.IsOk() && reader.Remaining()) {
        Compact_Read(reader);
        Compact_Read64(reader);
      }
      break;
  }
  // A token fails loudly when nobody took note of its failure: the reader's caller does.
  reader.SetOk();
  return 0;
}
