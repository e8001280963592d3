// Record values: the hashes, hash caching, the fatal payload defaults,
// counted references and saving.
#include "type/recno.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "persist/rw.h"
#include "support/tempdir.h"
#include "util/fastmem.h"

namespace {

// A value whose hash is its word, counting how often it is computed.
struct Probe_Value {
  static constexpr uint32_t kKind = 2;
  static inline int computed = 0;
  uint32_t word;

  uint64_t ComputeHash() const {
    ++computed;
    return word;
  }
};

// A value with no operations of its own.
struct Bare_Value {};

Recno_Ref Probe(uint32_t word) { return Recno_Ref::Adopt(new Recno_Generic<Probe_Value>(Probe_Value{word})); }

class RecnoTest : public DataDirTest {};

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
  EXPECT_EQ(1u ^ (2u + 0x9E3779B9u + 64u + 0u), Hash_Combine(1, 2));
  // Unsigned 64-bit wrap-around, the division truncating.
  uint64_t seed = 0xFFFFFFFFFFFFFFFFull;
  EXPECT_EQ(seed ^ (5 + 0x9E3779B9u + seed * 64 + seed / 4), Hash_Combine(seed, 5));
}

TEST_F(RecnoTest, HashIsCachedUnlessZero) {
  Recno_Ref seven = Probe(7);
  Recno_Ref zero = Probe(0);
  Probe_Value::computed = 0;
  EXPECT_EQ(7u, seven->Hash());
  EXPECT_EQ(7u, seven->Hash());
  EXPECT_EQ(1, Probe_Value::computed);
  EXPECT_EQ(0u, zero->Hash());
  EXPECT_EQ(0u, zero->Hash());
  EXPECT_EQ(3, Probe_Value::computed);
}

TEST_F(RecnoTest, MissingPayloadsAreFatalAtTheirLines) {
  Recno_Ref bare = Recno_Ref::Adopt(new Recno_Generic<Bare_Value>());
  const Recno& v = *bare;
  struct {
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
  for (const auto& c : cases) EXPECT_DEATH(c.call(), c.code);
}

TEST_F(RecnoTest, ReferencesCountAndTheLastReleaseFrees) {
  uint32_t before = FastMemory_Transient::Pool().ByteCount();
  {
    Recno_Ref a = Probe(1);
    EXPECT_EQ(1u, a->UseCount());
    Recno_Ref b = a;
    EXPECT_EQ(2u, a->UseCount());
    b.Assign(a.Get());  // unchanged target: nothing happens
    EXPECT_EQ(2u, a->UseCount());
    b = Probe(2);
    EXPECT_EQ(1u, a->UseCount());
    Recno_Ref moved = std::move(a);
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(1u, moved->UseCount());
    b = moved;
    EXPECT_EQ(2u, moved->UseCount());
    EXPECT_EQ(2u, moved->Kind());
  }
  EXPECT_EQ(before, FastMemory_Transient::Pool().ByteCount());
}

TEST_F(RecnoTest, SavingTwiceIsFatal) {
  Recno_Saved saved;
  saved.Save();  // a null reference
  EXPECT_TRUE(saved.IsPending());
  EXPECT_TRUE(saved.value.IsNull());
  EXPECT_DEATH(saved.Save(), "Error #7re402");
}

}  // namespace
