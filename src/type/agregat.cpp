// type/agregat.cpp - the aggregation operators' single objects, never destroyed.
#include "type/agregat.h"

const NumberSum& NumberSum::Instance() {
  static const NumberSum* sum = new NumberSum;
  return *sum;
}

const NumberProduct& NumberProduct::Instance() {
  static const NumberProduct* product = new NumberProduct;
  return *product;
}

const NaturalSum& NaturalSum::Instance() {
  static const NaturalSum* sum = new NaturalSum;
  return *sum;
}
