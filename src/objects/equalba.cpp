// objects/equalba.cpp - the equal bag's operand checks and its ephemeral marker.
#include "objects/equalba.h"

#include <string>

#include "error/errors.h"

// Selects items of a source bag by key, checking at construction that the operands' holders line
// up. A sort-type holder skips that check, but the marker test on the key's constant text still
// runs. The resulting ephemeral flag adds a warning whenever a run time is made and leaves the
// request itself unchanged.
EqualBag::EqualBag(std::string_view name, Bag* source, Column* index, Column* key, Column* argument,
                   Holder* sortType)
    : Bag(name), source_(source), index_(index), key_(key), argument_(argument), sortType_(sortType) {
  if (!sortType) Check();
  std::string marker = key->ConstantText();
  if (marker == "__IN_RANGE__" || marker == "__IN_INTERSECTION__") {
    ephemeral_ = true;
    std::string self(name);
    Log_Warning("Ephemeral EqualBag %s", self.c_str());
  }
}

void EqualBag::Check() {
  Column* argument = argument_;
  Column* index = index_;
  Column* key = key_;
  Bag* source = source_;
  if (!argument->IsStatic()) Error_Raise(6, "objects/equalba", 36);
  if (index->Domain() != source->ElementHolder()) Error_Raise(6, "objects/equalba", 38);
  if (argument->ValueHolder() != source->Domain()) Error_Raise(6, "objects/equalba", 39);
  if (argument->Domain() != key->Domain()) Error_Raise(6, "objects/equalba", 40);
  Holder* keys = key->ValueHolder();
  // With index values in H, the key must yield H itself or a build holder whose components are
  // both H.
  if (keys != index->ValueHolder()) {
    // A range: pairs of two index values.
    if (!keys->IsBuild()) Error_Raise(6, "objects/equalba", 42);
    if (keys->First() != index->ValueHolder()) Error_Raise(6, "objects/equalba", 43);
    if (keys->Second() != index->ValueHolder()) Error_Raise(6, "objects/equalba", 44);
  }
  if (!index->IsKeyFlagSet() && !index->IsSelf()) Error_Raise(6, "objects/equalba", 46);
}

EqualBag::~EqualBag() {}

BagRunTime* EqualBag::NewRunTime(const Object_Context& arguments) {
  if (ephemeral_) {
    std::string self = GetName();
    Log_Warning("Running ephemeral EqualBag %s", self.c_str());
  }
  return Bag_MakeRunTime(*this, kBagRunTime_Equal, arguments);
}

// Two groups sent to the same source group could share items, so off a global domain the argument
// must be injective too.
bool EqualBag::IsDisjoint() {
  if (Domain()->IsGlobal()) return true;
  return source_->IsDisjoint() && argument_->IsInjective();
}

// A key range fails the second test, since its pair holder is not the index's value holder.
bool EqualBag::IsSingleHead() { return index_->IsKeyFlagSet() && key_->ValueHolder() == index_->ValueHolder(); }

bool EqualBag::IsStaticValue() { return source_->IsStaticValue() && index_->IsStatic() && key_->IsStatic(); }
