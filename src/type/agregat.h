// type/agregat.h - the aggregation operators: how the values of many items combine into one.
//
// Each operator is one process-wide object. Combine adds a value in,
// Uncombine takes it back out; neither changes its operands. A failed
// operation answers the null Number (magnitude 10^18 or more, not finite,
// or a division by 0), or the natural 0 (a wrapped sum, a negative or zero
// difference); 0 is null for a natural holder, so no real natural is 0.
//
//   operator        Combine (a, v)            Uncombine (a, v)
//   NumberSum       a + v                     a - v
//   NumberProduct   (v / 10^6) x a, rounded   a / (v / 10^6), rounded
//   NaturalSum      a + v in 32 bits          a - v
#pragma once

#include <cstdint>

#include "type/numbers.h"
#include "util/registry.h"

template <class T>
class Agregator : public Distinct {
 public:
  virtual T Combine(T accumulated, T value) const = 0;
  virtual T Uncombine(T accumulated, T value) const = 0;
};

class NumberSum final : public Agregator<Number> {
 public:
  Number Combine(Number a, Number v) const override { return Number::Add(a, v); }
  Number Uncombine(Number a, Number v) const override { return Number::Sub(a, v); }
  static const NumberSum& Instance();
};

class NumberProduct final : public Agregator<Number> {
 public:
  Number Combine(Number a, Number v) const override { return Number::Mult(a, v); }
  Number Uncombine(Number a, Number v) const override { return Number::Div(a, v); }
  static const NumberProduct& Instance();
};

class NaturalSum final : public Agregator<uint32_t> {
 public:
  uint32_t Combine(uint32_t a, uint32_t v) const override {
    uint32_t sum = 0;
    return __builtin_add_overflow(a, v, &sum) ? 0 : sum;
  }
  uint32_t Uncombine(uint32_t a, uint32_t v) const override { return v > a ? 0 : a - v; }
  static const NaturalSum& Instance();
};
