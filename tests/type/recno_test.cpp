// Record values: the hashes, hash caching, the fatal payload defaults,
// counted references and saving.
#include "type/recno.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "util/rw.h"
#include "support/tempdir.h"
#include "util/fastmem.h"

namespace {

// A value whose hash is its word, counting how often it is computed.
struct Probe_Value {
  // Recno_Generic hands this number out from Kind(), as the reference test sees on a live value.
  // Bare_Value declares none, so there Kind() is fatal.
  static constexpr uint32_t kKind = 2;
  // Shared by the whole type because ComputeHash() is const and the payload is copied into its
  // Recno_Generic. A test has to zero it before counting.
  static inline int computed = 0;
  uint32_t word;

  uint64_t ComputeHash() const {
    ++computed;
    return word;
  }
};

// A value that counts its comparisons with pooled copies.
struct Pooled_Value {
  static inline int matched = 0;
  uint32_t word;
  uint64_t ComputeHash() const { return word; }
  // Compares payloads alone and ignores the hashes, so a call counted here means
  // Recno_Pooled::Matches could not decide from the hashes.
  bool MatchesPooled(const Recno_Pooled* copy) const {
    ++matched;
    return copy->ConstantPayload() == word;
  }
};

// A value with no operations of its own.
struct Bare_Value {};

// Adopt takes over the use the new object is born with instead of adding one, so a fresh probe has
// a use count of 1.
Recno_Ref Probe(uint32_t word) { return Recno_Ref::Adopt(new Recno_Generic<Probe_Value>(Probe_Value{word})); }

class RecnoTest : public DataDirTest {};

// The hash goes hash * 131 + byte, starting from 0, so "AB" gives 65 * 131 + 66 = 8581. A byte
// from 0x80 up is sign-extended: "\xFF" counts as -1 and wraps to all ones. The literal "\x80" "A"
// is split because A would otherwise be read as a further hex digit.
TEST_F(RecnoTest, StringHashTakesBytesAsSigned) {
  struct {
    std::string bytes;
    uint64_t hash;
  } cases[] = {
      {"", 0},
      {"A", 65},
      {"AB", 65 * 131 + 66},
      {"\xFF", 0xFFFFFFFFFFFFFFFFull},
      {"\x80" "A", static_cast<uint64_t>(-128) * 131 + 65},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.hash, String_Hash(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()))) << c.bytes;
}

TEST_F(RecnoTest, HashCombine) {
  EXPECT_EQ(0x9E3779B9u, Hash_Combine(0, 0));
  // The terms are value + constant + seed * 64 + seed / 4, then xor with the seed. For seed 1 the
  // quarter truncates to 0, leaving 1 ^ 0x9E3779FB = 0x9E3779FA.
  EXPECT_EQ(1u ^ (2u + 0x9E3779B9u + 64u + 0u), Hash_Combine(1, 2));
  // Unsigned 64-bit wrap-around, the division truncating.
  uint64_t seed = 0xFFFFFFFFFFFFFFFFull;
  EXPECT_EQ(seed ^ (5 + 0x9E3779B9u + seed * 64 + seed / 4), Hash_Combine(seed, 5));
}

// A stored hash of 0 doubles as "not computed yet", so a value that really hashes to 0 is computed
// again on each call.
TEST_F(RecnoTest, HashIsCachedUnlessZero) {
  Recno_Ref seven = Probe(7);
  Recno_Ref zero = Probe(0);
  Probe_Value::computed = 0;
  EXPECT_EQ(7u, seven->Hash());
  EXPECT_EQ(7u, seven->Hash());
  EXPECT_EQ(1, Probe_Value::computed);
  EXPECT_EQ(0u, zero->Hash());
  EXPECT_EQ(0u, zero->Hash());
  // One computation for seven, whose second call used the cache, plus two for zero.
  EXPECT_EQ(3, Probe_Value::computed);
}

// A payload without an operation falls back to a default that ends the process, and the code in
// the message tells which accessor was called.
TEST_F(RecnoTest, MissingPayloadsAreFatalAtTheirLines) {
  Recno_Ref bare = Recno_Ref::Adopt(new Recno_Generic<Bare_Value>());
  const Recno& v = *bare;
  struct {
    // The lambdas have distinct types, and std::function lets them share one table. They capture v
    // by reference, so bare must outlive the loop.
    std::function<void()> call;
    const char* code;
  } cases[] = {
      {[&] { v.BoolValue(); }, "Error #7re250"},     {[&] { v.ConstantValue(); }, "Error #7re256"},
      {[&] { v.NumberValue(); }, "Error #7re262"},   {[&] { v.StringValue(); }, "Error #7re267"},
      {[&] { v.FreeNatural(); }, "Error #7re270"},   {[&] { v.FreeGuid(); }, "Error #7re273"},
      {[&] { v.FreeIdentity(); }, "Error #7re276"},  {[&] { v.Descendant(); }, "Error #7re279"},
      {[&] { v.Nested(); }, "Error #7re282"},        {[&] { v.First(); }, "Error #7re285"},
      {[&] { v.Second(); }, "Error #7re288"},        {[&] { v.MatchesPooled(nullptr); }, "Error #7re291"},
      {[&] { v.Kind(); }, "Error #7re336"},
  };
  // The call dies in a child process, so bare is still intact here for the next case.
  for (const auto& c : cases) EXPECT_DEATH(c.call(), c.code);
}

TEST_F(RecnoTest, ReferencesCountAndTheLastReleaseFrees) {
  // Taken before the block so that the comparison after it, when the references have gone out of
  // scope, shows whether both probes gave their memory back.
  uint32_t before = FastMemory_Transient::Pool().ByteCount();
  {
    Recno_Ref a = Probe(1);
    EXPECT_EQ(1u, a->UseCount());
    Recno_Ref b = a;
    EXPECT_EQ(2u, a->UseCount());
    b.Assign(a.Get());  // unchanged target: nothing happens
    EXPECT_EQ(2u, a->UseCount());
    // Drops b's use of the first probe, whose count falls from 2 to 1.
    b = Probe(2);
    EXPECT_EQ(1u, a->UseCount());
    // A move hands the use over without counting, so the total stays 1 and the source becomes
    // null.
    Recno_Ref moved = std::move(a);
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(1u, moved->UseCount());
    // Releases the second probe's last use while adding one to the first.
    b = moved;
    EXPECT_EQ(2u, moved->UseCount());
    EXPECT_EQ(2u, moved->Kind());
  }
  EXPECT_EQ(before, FastMemory_Transient::Pool().ByteCount());
}

TEST_F(RecnoTest, SavingTwiceIsFatal) {
  Recno_Saved saved;
  // Pending is a state of its own and can't be read off the value, since a saved null is pending
  // too.
  saved.Save();  // a null reference
  EXPECT_TRUE(saved.IsPending());
  EXPECT_TRUE(saved.value.IsNull());
  EXPECT_DEATH(saved.Save(), "Error #7re402");
}

TEST_F(RecnoTest, PooledCopiesLayOutTheirPayloads) {
  AutoUnlocker frame;
  auto arena = std::make_unique<FastMemory_Pool>();
  // Reads raw memory at a byte offset, so the checks below pin the layout itself and not just what
  // the accessors return.
  auto bytes = [](const Recno_Pooled* copy, uint32_t offset, uint32_t n) {
    return std::string(reinterpret_cast<const char*>(copy) + offset, n);
  };
  // The last argument of these calls is the hash, and 0 stands for unknown.
  Recno_Pooled* global = Recno_Pooled::CreateGlobal(*arena, 0);
  Recno_Pooled* yes = Recno_Pooled::CreateBool(*arena, true, 1);
  Recno_Pooled* no = Recno_Pooled::CreateBool(*arena, false, 2);
  Recno_Pooled* natural = Recno_Pooled::CreateConstant(*arena, 4000000000u, 0);
  Recno_Pooled* number = Recno_Pooled::CreateNumber(*arena, Number{-5}, 0);
  Recno_Pooled* free = Recno_Pooled::CreateFree(*arena, 3, 9, 0);
  Recno_Pooled* text = Recno_Pooled::CreateString(*arena, String::FromCString("abc"), 77);
  // Refers to natural and text, as the virtual copy below refers to number. Destroying either
  // parent leaves its operands alone.
  Recno_Pooled* pair = Recno_Pooled::CreateBuild(*arena, natural, text, 0);
  Recno_Pooled* descendant = Recno_Pooled::CreateVirtual(*arena, 6, number, 0);
  EXPECT_EQ(9u, arena->LiveCount());

  EXPECT_EQ(1u, text->UseCount());
  EXPECT_EQ(77u, text->Hash());
  EXPECT_TRUE(yes->BoolPayload());
  EXPECT_FALSE(no->BoolPayload());
  // The length is passed because a plain C string would end at the first zero byte.
  EXPECT_EQ(std::string("\1\0\0\0", 4), bytes(yes, 16, 4));
  EXPECT_EQ(4000000000u, natural->ConstantPayload());
  EXPECT_EQ(-5, number->NumberPayload().raw);
  EXPECT_EQ(3u, free->FreeGuid());
  EXPECT_EQ(9u, free->FreeNatural());
  // A four-byte length, low byte first, comes before the characters, which have no terminator
  // counted in it.
  EXPECT_EQ(std::string("\3\0\0\0abc", 7), bytes(text, 16, 7));
  EXPECT_EQ(3u, text->StringLength());
  EXPECT_EQ(natural, pair->First());
  EXPECT_EQ(text, pair->Second());
  EXPECT_EQ(6u, descendant->Descendant());
  Recno_Pooled* at24;
  // Copied out with memcpy to read the nested pointer from byte 24 without casting the address to
  // another type.
  std::memcpy(&at24, reinterpret_cast<const char*>(descendant) + 24, sizeof at24);
  EXPECT_EQ(number, at24);
  EXPECT_EQ(number, descendant->Nested());

  Recno_Pooled::AddRef(nullptr);
  Recno_Pooled::AddRef(text);
  EXPECT_EQ(2u, text->UseCount());
  // The Destroy calls don't look at the use count: text still has two uses and is freed all the
  // same. The caller picks the function for the copy's kind.
  Recno_Pooled::DestroyGlobal(*arena, global);
  Recno_Pooled::DestroyBool(*arena, yes);
  Recno_Pooled::DestroyBool(*arena, no);
  Recno_Pooled::DestroyConstant(*arena, natural);
  Recno_Pooled::DestroyNumber(*arena, number);
  Recno_Pooled::DestroyFree(*arena, free);
  Recno_Pooled::DestroyString(*arena, text);
  Recno_Pooled::DestroyBuild(*arena, pair);
  // Eight of nine are gone, and the one left still points at the destroyed number, so it must not
  // be followed any more.
  EXPECT_EQ(1u, arena->LiveCount());
  Recno_Pooled::DestroyVirtual(*arena, descendant);
  EXPECT_EQ(0u, arena->LiveCount());
  // The arena gives its last chunk back together with the last copy.
  EXPECT_EQ(0u, arena->ChunkCount());
}

TEST_F(RecnoTest, PooledMatchesLooksAtKnownHashesFirst) {
  auto arena = std::make_unique<FastMemory_Pool>();
  Recno_Ref value = Recno_Ref::Adopt(new Recno_Generic<Pooled_Value>(Pooled_Value{4}));
  // The payloads agree, so a false result can come from the differing hashes alone, 5 against 4.
  Recno_Pooled* known = Recno_Pooled::CreateConstant(*arena, 4, 5);  // a hash that is not the value's
  Recno_Pooled* unknown = Recno_Pooled::CreateConstant(*arena, 4, 0);
  Recno_Pooled* right = Recno_Pooled::CreateConstant(*arena, 4, 4);
  Pooled_Value::matched = 0;
  EXPECT_FALSE(Recno_Pooled::Matches(known, *value));
  EXPECT_EQ(0, Pooled_Value::matched);
  // An unknown hash rules nothing out, and an equal one proves nothing, so both cases go on to
  // compare payloads.
  EXPECT_TRUE(Recno_Pooled::Matches(unknown, *value));
  EXPECT_TRUE(Recno_Pooled::Matches(right, *value));
  EXPECT_EQ(2, Pooled_Value::matched);
  for (Recno_Pooled* copy : {known, unknown, right}) Recno_Pooled::DestroyConstant(*arena, copy);
}

}  // namespace
