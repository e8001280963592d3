// The aggregation operators: their arithmetic and where it fails.
#include <gtest/gtest.h>

#include "type/agregat.h"

namespace {

// FromDouble takes millionths, so 2.5 is passed on as 2500000.
Number Dec(double x) { return Number::FromDouble(x * 1e6); }

TEST(Agregator, NumberOperatorsRoundAndFailToNull) {
  const NumberSum& sum = NumberSum::Instance();
  const NumberProduct& product = NumberProduct::Instance();
  // Combine puts v into a, and Uncombine takes it out again by division or subtraction: 1 without
  // 3 is 0.333333 for the product, and 1.5 without 2.25 is -0.75 for the sum. Two times
  // 600,000,000,000 passes the range of a Number and gives null.
  struct Case {
    const Agregator<Number>* op;
    bool combine;
    Number a, v, expected;
  } cases[] = {
      {&product, true, Dec(2.5), Dec(4), Dec(10)},
      {&product, true, Dec(0.5), Dec(0.000003), Dec(0.000002)},   // 1.5 millionths, away from zero
      {&product, false, Dec(1), Dec(3), Dec(0.333333)},
      {&product, false, Dec(7), Dec(0), Number::Null()},
      {&sum, true, Number{600000000000 * Number::kOne}, Number{600000000000 * Number::kOne}, Number::Null()},
      {&sum, true, Dec(1.5), Dec(2.25), Dec(3.75)},
      {&sum, false, Dec(1.5), Dec(2.25), Dec(-0.75)},
  };
  for (const Case& c : cases) {
    Number result = c.combine ? c.op->Combine(c.a, c.v) : c.op->Uncombine(c.a, c.v);
    EXPECT_EQ(c.expected.raw, result.raw) << c.a.raw << (c.combine ? " with " : " without ") << c.v.raw;
  }
}

TEST(Agregator, NaturalSumFailsToZero) {
  // Zero stands for failure and is also a proper result: 3 without 5 fails, 5 without 5 is truly
  // 0.
  const NaturalSum& sum = NaturalSum::Instance();
  EXPECT_EQ(0u, sum.Combine(4294967295u, 1));
  EXPECT_EQ(4294967295u, sum.Combine(4294967294u, 1));
  EXPECT_EQ(0u, sum.Uncombine(3, 5));
  EXPECT_EQ(0u, sum.Uncombine(5, 5));
  EXPECT_EQ(2u, sum.Uncombine(5, 3));
}

}  // namespace
