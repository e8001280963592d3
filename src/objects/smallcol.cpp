// objects/smallcol.cpp - construction of the small column kinds and their run-time factories.
#include "objects/smallcol.h"

#include "error/errors.h"
#include "objects/holder.h"

// Builds the small column kinds and asks one shared factory for their run times, each under its
// own kind code. The constructors store the holders that the queries in the header later hand out,
// mostly after asserting that they are set. The private column also turns a member name into an
// index, which its value holder query then uses.
KeyColumn::KeyColumn(std::string_view name, Holder* pair, bool first) : StaticColumn(name), pair_(pair), first_(first) {
  ZUV_ASSERT(pair, "a key column needs its pair holder");
}

// Picks the component at each call: for a pair (String, Number) a set flag gives String, a clear
// one Number.
Holder* KeyColumn::ValueHolder() { return first_ ? pair_->First() : pair_->Second(); }

ColumnRunTime* KeyColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Key, arguments);
}

LessColumn::LessColumn(std::string_view name, Holder* boolHolder, Holder* pair)
    : StaticColumn(name), bool_(boolHolder), pair_(pair) {
  // One assertion covers both holders, so its message does not tell which one was null.
  ZUV_ASSERT(boolHolder && pair, "a less column needs its Bool and pair holders");
}

ColumnRunTime* LessColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Less, arguments);
}

NullColumn::NullColumn(std::string_view name, Holder* domain, Holder* value)
    : StaticColumn(name), domain_(domain), value_(value) {
  // The value holder is required although no value ever appears, because ValueHolder hands it to
  // callers.
  ZUV_ASSERT(domain && value, "a null column needs its domain and value holders");
}

ColumnRunTime* NullColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Null, arguments);
}

// The name is looked up once and only its index is kept. The index has meaning only in this
// holder, so the two members must stay together.
PrivateColumn::PrivateColumn(std::string_view name, Holder* virtualHolder, std::string_view member)
    : StaticColumn(name), virtual_(virtualHolder), member_(virtualHolder->FindMember(member)) {}

Holder* PrivateColumn::ValueHolder() { return virtual_->MemberAt(member_); }

ColumnRunTime* PrivateColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Private, arguments);
}

RandomColumn::RandomColumn(std::string_view name, Holder* domain, Holder* value)
    : Column(name), domain_(domain), value_(value) {
  ZUV_ASSERT(domain && value, "a random column needs its domain and value holders");
}

ColumnRunTime* RandomColumn::NewRunTime(const Object_Context& arguments) {
  // Asks the factory just as the other kinds do; no error is raised in this method itself.
  return Column_MakeRunTime(*this, kColumnRunTime_Random, arguments);
}

// Takes the value holder before the domain, the reverse of the null and random columns. Both have
// the same type, so swapped arguments would still compile.
RecnoColumn::RecnoColumn(std::string_view name, Holder* text, Holder* free)
    : StaticColumn(name), text_(text), free_(free) {
  ZUV_ASSERT(text && free, "a record-number column needs its text and free holders");
}

ColumnRunTime* RecnoColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Recno, arguments);
}

SelfColumn::SelfColumn(std::string_view name, Holder* holder) : StaticColumn(name), holder_(holder) {
  ZUV_ASSERT(holder, "a self column needs its holder");
}

ColumnRunTime* SelfColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Self, arguments);
}

SingletonColumn::SingletonColumn(std::string_view name, Holder* domain, Holder* global)
    : StaticColumn(name), domain_(domain), global_(global) {
  ZUV_ASSERT(domain && global, "a singleton column needs its domain and global holders");
}

ColumnRunTime* SingletonColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Singleton, arguments);
}
