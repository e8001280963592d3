// The holder communicators: the full wire form of every kind, the tables of
// the table kinds (hits, A B A, the 256th value, bad indexes), the Guid and
// descendant tables, damaged input, and changes written in a protocol context.
#include "runtime/holdercom.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/clients.h"
#include "objects/virtuaho.h"
#include "runtime/bldholdr.h"
#include "runtime/freeho.h"
#include "runtime/holders.h"
#include "runtime/numberho.h"
#include "runtime/stringho.h"
#include "runtime/virtuaho.h"
#include "util/alarm.h"
#include "util/readtok.h"
#include "util/writetok.h"

namespace {

// Sends values through their holders' communicators, compares the bytes with expected hex and
// reads them back. A writer and a reader context play the two ends of a connection, and their
// tables must change in step, so the order of calls within a test decides which values are already
// known. Without compression a value travels in full. With it, kinds that use tables send FF
// before a new value and a one-byte index for a known one. RoundTrip covers both ends, while Send
// and Receive are used alone for damaged input and for values that must not be sent.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned: a negative char would shift to a negative number and index
  // outside digits.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (hex[i] == ' ') {
      // One back and the loop's two forward move just past the space. At index 0 the unsigned
      // wrap-around comes out the same.
      --i;
      continue;
    }
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// A writer context and a reader context of one connection, as its two ends keep them.
class WireTest : public HolderTest {
 protected:
  ~WireTest() override {
    Compressable_Context::Destroy(writer_);
    Compressable_Context::Destroy(reader_);
  }

  std::string Send(HolderRunTime_Base* holder, const Recno_Ref& value, bool compress = true) {
    WriteToken token;
    // With compress set this also updates the writer's tables, so a Send that the reader never
    // receives puts the two ends out of step.
    holder->GetCommunicator()->Send(writer_, compress, value, token);
    return token.ToString();
  }
  // Reads one value; `rest` gets the bytes left over.
  Recno_Ref Receive(HolderRunTime_Base* holder, const std::string& bytes, bool compress = true,
                    uint32_t* rest = nullptr) {
    ReadToken token(bytes);
    Recno_RebuildTable cache;
    Recno_Ref value = holder->GetCommunicator()->Receive(reader_, compress, token, cache);
    // The length left is taken before the token is cleared below. A failed read shows to the
    // caller as a null value and not as a failed token.
    if (rest) *rest = token.Remaining();
    token.SetOk();
    return value;
  }
  // Sends and reads back; the value read equals the one sent.
  std::string RoundTrip(HolderRunTime_Base* holder, const Recno_Ref& value, bool compress = true) {
    std::string bytes = Send(holder, value, compress);
    // Starts at a wrong value, so the check for 0 passes only if Receive really set it.
    uint32_t rest = 99;
    Recno_Ref back = Receive(holder, bytes, compress, &rest);
    EXPECT_TRUE(back && back->IsEqual(*value)) << TextOf(value) << " came back as " << TextOf(back);
    EXPECT_EQ(0u, rest) << TextOf(value);
    return Hex(bytes);
  }

  // Declared before the two contexts because both are created in it, and members are initialized
  // in the order of their declaration.
  FastMemory_Pool arena_;
  Compressable_Context* writer_ = Compressable_Context::Create(arena_, 1, 0);
  Compressable_Context* reader_ = Compressable_Context::Create(arena_, 1, 0);
};

class ScalarWireTest : public WireTest {
 protected:
  // The holders below are destroyed before ~WireTest runs, yet the contexts' tables keep values of
  // those holders. So the contexts go here, and the null pointers keep the base destructor from
  // destroying them a second time.
  ~ScalarWireTest() override {
    Compressable_Context::Destroy(writer_);
    Compressable_Context::Destroy(reader_);
    writer_ = reader_ = nullptr;
  }
  // The factor puts the value in millionths: 1 becomes 1000000, hex 0F4240, which travels as 40 42
  // 0F and five zero bytes.
  Recno_Ref Num(double x) { return numbers_.MakeNumber(Number::FromDouble(x * 1e6)); }
  Recno_Ref Text(const std::string& s) { return strings_.MakeString(Str(s)); }

  GuidRun run_;
  GlobalHolder_Adaptor global_;
  BoolHolder_Adaptor bools_;
  ConstantHolder_Adaptor naturals_;
  NumberHolder_Adaptor numbers_;
  StringHolder_Adaptor strings_;
  FreeHolder_Adaptor free_{"Person"};
  // Comes after numbers_ and strings_, whose addresses it takes for its two parts.
  BuildHolder_Adaptor pairs_{"#product(#number,#string)", &numbers_, &strings_};
};

TEST_F(ScalarWireTest, FullFormsOfEveryScalarKind) {
  const std::string own = Hex(std::string(16, 'B'));
  const struct {
    const char* name;
    HolderRunTime_Base* holder;
    Recno_Ref value;
    // Numbers go least significant byte first. A String is its length in four bytes and then its
    // characters, a pair is just its two parts in a row, and a free value carries the 16 Guid
    // bytes because an id means nothing at the other end.
    std::string bytes;
  } cases[] = {
      {"global", &global_, global_.GetGlobal(), ""},
      {"true", &bools_, bools_.MakeBool(true), "01000000"},
      {"false", &bools_, bools_.MakeBool(false), "02000000"},
      {"natural", &naturals_, naturals_.MakeNatural(7), "07000000"},
      {"Number 1", &numbers_, Num(1), "40420F0000000000"},
      {"String", &strings_, Text("ab"), "020000006162"},
      {"empty String", &strings_, Text(""), "00000000"},
      {"free", &free_, free_.MakeFree(Guid_Own(), 9), own + "09000000"},
      {"pair", &pairs_, pairs_.MakePair(Num(1), Text("a")), "40420F0000000000" "0100000061"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.bytes, RoundTrip(c.holder, c.value, false)) << c.name;
}

TEST_F(ScalarWireTest, GlobalBoolAndNaturalsTravelWholeThroughTheTablesToo) {
  // The second pass would get a one-byte index if these kinds were kept in a table; instead the
  // same bytes come again.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ("01000000", RoundTrip(&bools_, bools_.MakeBool(true))) << i;
    EXPECT_EQ("07000000", RoundTrip(&naturals_, naturals_.MakeNatural(7))) << i;
    EXPECT_EQ("", RoundTrip(&global_, global_.GetGlobal())) << i;
  }
}

TEST_F(ScalarWireTest, ARepeatedValueIsOneByte) {
  EXPECT_EQ("FF40420F0000000000", RoundTrip(&numbers_, Num(1)));
  EXPECT_EQ("00", RoundTrip(&numbers_, Num(1)));
  // A, B, A: the reader, given the byte 1, answers A and both tables hold A, B.
  EXPECT_EQ("FF0100000041", RoundTrip(&strings_, Text("A")));
  EXPECT_EQ("FF0100000042", RoundTrip(&strings_, Text("B")));
  // The index counts back from the value used last, which is 0. After A and B, A is 1; using it
  // moves it to the front, so B is 1 in its turn.
  EXPECT_EQ("01", RoundTrip(&strings_, Text("A")));
  EXPECT_EQ("01", RoundTrip(&strings_, Text("B")));
  // A pair whose parts are known costs three bytes.
  EXPECT_EQ("FF0000", RoundTrip(&pairs_, pairs_.MakePair(Num(1), Text("B"))));
  // Before this, FF announced a new pair and the two zeros named the latest Number and the latest
  // String. Now the pair itself is known, and one index stands for both parts.
  EXPECT_EQ("00", RoundTrip(&pairs_, pairs_.MakePair(Num(1), Text("B"))));
}

TEST_F(ScalarWireTest, The256thDistinctStringReleasesTheFirst) {
  for (int i = 0; i < 256; ++i) ASSERT_EQ('F', RoundTrip(&strings_, Text("s" + std::to_string(i)))[0]) << i;
  EXPECT_EQ("FF020000007330", RoundTrip(&strings_, Text("s0")));
  // FF is taken as the mark of a new value, which leaves 255 places, 0 to FE. The 256th string
  // pushed out s0, and sending s0 again pushed out s1, so s2 is now last, at 254.
  EXPECT_EQ("FE", RoundTrip(&strings_, Text("s2")));  // the oldest kept one
}

TEST_F(ScalarWireTest, FreeValuesShareTheGuidTable) {
  const std::string own = Hex(std::string(16, 'B'));
  // The first FF is for the value and the second for its Guid: 1 + 1 + 16 + 4 bytes.
  EXPECT_EQ("FFFF" + own + "05000000", RoundTrip(&free_, free_.MakeFree(Guid_Own(), 5)));  // 22 bytes
  EXPECT_EQ("00", RoundTrip(&free_, free_.MakeFree(Guid_Own(), 5)));
  // The value is new but its Guid is known, so index 00 replaces FF and 16 bytes: 1 + 1 + 4.
  EXPECT_EQ("FF0006000000", RoundTrip(&free_, free_.MakeFree(Guid_Own(), 6)));            // 6 bytes
}

TEST_F(ScalarWireTest, DamagedInputGivesNullAndItsLine) {
  const struct {
    const char* name;
    HolderRunTime_Base* holder;
    bool compress;
    std::string bytes;
    const char* line;
  } cases[] = {
      {"Bool 3", &bools_, false, "03000000", "BoolHolder - recno not identified"},
      {"Bool cut", &bools_, true, "0100", "BoolHolder - recno not identified"},
      {"natural 0", &naturals_, false, "00000000", "ConstantHolder - recno not identified"},
      {"null Number", &numbers_, false, "00009C584C491FF2", "NumberHolder - recno not identified"},
      {"Number cut", &numbers_, true, "FF4042", "NumberHolder - recno not identified"},
      {"String too long", &strings_, false, "01800000", "StringHolder - recno not identified"},
      {"String cut", &strings_, true, "FF0500000061", "StringHolder - recno not identified"},
      {"no index byte", &strings_, true, "", "Compressable_Readable - recno not identified"},
      {"index past the table", &numbers_, true, "03", "Compressable_Readable - recno not identified (3) "},
      {"free cut", &free_, false, "0102", "FreeHolder - recno not identified (3)"},
      {"free null Guid", &free_, true, "FFFF" "00000000000000000000000000000000" "01000000",
       "FreeHolder / ReceiveRecno2: cannot read guid"},
      {"pair second cut", &pairs_, true, "FFFF40420F0000000000FF05", "BuildHolder - recno not identified (2)"},
      {"pair first cut", &pairs_, false, "4042", "BuildHolder - recno not identified"},
  };
  // The cases share one reader, so a full value that failed may hold a place when a later case
  // runs. Index 3 for Numbers is still past the end, as one compressed Number came before it.
  for (const auto& c : cases) {
    EXPECT_FALSE(Receive(c.holder, Unhex(c.bytes), c.compress)) << c.name;
    EXPECT_THAT(Warnings(), testing::HasSubstr(c.line)) << c.name;
  }
  EXPECT_THAT(Warnings(), testing::HasSubstr("CommunicableHolder: cannot ReadUncompress recno"));
}

TEST_F(ScalarWireTest, AFullValueThatCannotBeReadKeepsItsPlace) {
  // Five bytes are announced and none follow. The writer has already counted this value, so the
  // reader must give it a place too, or every later index would name a different value at each
  // end.
  EXPECT_FALSE(Receive(&strings_, Unhex("FF05000000")));
  EXPECT_EQ("y", TextOf(Receive(&strings_, Unhex("FF0100000079"))));
  EXPECT_FALSE(Receive(&strings_, Unhex("01")));  // the place of the value that could not be read
  // Reading index 1 moved the unreadable value to the front, which puts "y" at 1.
  EXPECT_EQ("y", TextOf(Receive(&strings_, Unhex("01"))));
}

TEST_F(ScalarWireTest, ChangesInAProtocolContextGoThroughTheTables) {
  Change change = Change::MakeReplace(Change::REPLACE, Num(2));
  // The first four bytes say that a value follows. The Number is sent in full in the first round
  // and is index 0 in the second, which works because the reader takes in every round as well.
  for (const char* expected : {"02000000" "FF80841E0000000000", "02000000" "00"}) {
    WriteToken token;
    change.WriteWith(&numbers_, writer_, true, token);
    EXPECT_EQ(expected, Hex(token.ToString()));
    ReadToken in(token.ToString());
    Change back(&numbers_, reader_, true, in);
    EXPECT_TRUE(in.IsOk());
    EXPECT_EQ(Change::REPLACE, back.kind);
    EXPECT_TRUE(back.value->IsEqual(*Num(2)));
  }
  // Without a context a change keeps its stored form.
  WriteToken plain;
  Change::MakeReplace(Change::REPLACE, bools_.MakeBool(true)).WriteWith(&bools_, nullptr, true, plain);
  // Four bytes for the kind and one for the stored Bool; in its wire form the Bool alone would
  // take four.
  EXPECT_EQ(5u, plain.Length());
}

class VirtualWireTest : public WireTest {
 protected:
  // The factories have to be in place before Holder_GetRunTime can make a run time for the shape.
  void SetUp() override {
    HolderRunTime_RegisterFactories();
    Depletable_StartRegistry();
    // Named a 0, b 1.
    shape_ = new VirtualHolder("Shape");
    shape_->AddMember("b", &numbers_);
    shape_->AddMember("a", &strings_);
    v_ = Holder_GetRunTime(shape_);
  }
  // The contexts go first, since their tables keep values of the holders. Then come the run times,
  // the shape's ahead of its members', and after them the shape. The factories are reset so that
  // nothing registered here reaches the next test.
  void TearDown() override {
    Compressable_Context::Destroy(writer_);
    Compressable_Context::Destroy(reader_);
    writer_ = reader_ = nullptr;
    for (Holder* holder : std::vector<Holder*>{shape_, &numbers_, &strings_})
      delete holder->FindRunTime(Object_Context());
    delete shape_;
    Depletable_DeleteRegistry();
    for (uint32_t kind = 0; kind < kHolder_KindCount; ++kind) Holder_SetRunTimeFactory(kind, nullptr);
    Alarm_Tick();  // a version clash raised bit 0x1: nothing of it is left for the next test
  }
  // A value of descendant b, which is number 1 although b was added before a.
  Recno_Ref B(double x) {
    return v_->MakeDescendant(1, Holder_GetRunTime(&numbers_)->MakeNumber(Number::FromDouble(x * 1e6)));
  }

  NumberHolder numbers_{"#number"};
  StringHolder strings_{"#string"};
  VirtualHolder* shape_ = nullptr;
  HolderRunTime* v_ = nullptr;
};

TEST_F(VirtualWireTest, DescendantsTravelByNameThroughTheirOwnTable) {
  EXPECT_EQ("0100000062" "40420F0000000000", RoundTrip(v_, B(1), false));
  // Three tables take part, each with its own FF: one for the whole value, one for the
  // descendant's name and one for its Number. For B(2) further down only the name is known, hence
  // the 00 in the middle.
  EXPECT_EQ("FF" "FF0100000062" "FF40420F0000000000", RoundTrip(v_, B(1)));
  EXPECT_EQ("00", RoundTrip(v_, B(1)));
  EXPECT_EQ("FF" "00" "FF80841E0000000000", RoundTrip(v_, B(2)));
  // The descendant of a NESTVIRTUAL change, through the same table.
  WriteToken token;
  // The name b was the last one used, so it is index 0 here as well. The reader has to take it in
  // too to stay in step.
  v_->WriteDescendant(writer_, true, 1, token);
  EXPECT_EQ("00", Hex(token.ToString()));
  ReadToken in(token.ToString());
  EXPECT_EQ(1u, v_->ReadDescendant(reader_, true, in));
}

TEST_F(VirtualWireTest, AnUnknownDescendantIsAVersionClash) {
  // Only the difference is checked, so clashes counted earlier do not matter.
  uint32_t clashes = Client_VersionClashCount();
  EXPECT_FALSE(Receive(v_, Unhex("0100000063" "40420F0000000000"), false));
  EXPECT_EQ(clashes + 1, Client_VersionClashCount());
  EXPECT_THAT(Warnings(), testing::HasSubstr("VirtualHolder::ReadUncompressedDescendant - descendant'c' not found"));
  EXPECT_THAT(Warnings(), testing::HasSubstr("VirtualHolder - descendant not identified"));
  ReadToken in(Unhex("0100000063"));
  // With no value to return as null, an unknown name is answered with the largest 32-bit number.
  EXPECT_EQ(0xFFFFFFFFu, v_->ReadDescendant(reader_, false, in));
  EXPECT_THAT(Warnings(), testing::HasSubstr("VirtualHolder_Communicator::ReceiveDescendant - not recognized"));
}

TEST_F(VirtualWireTest, BoundValuesNeverTravel) {
  // Sending a bound ends the process. EXPECT_DEATH runs the Send in a child, so writer_ in this
  // process stays unchanged.
  EXPECT_DEATH(Send(v_, v_->GetMinimum()), "Error #7vi");
}

}  // namespace
