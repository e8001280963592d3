// Test definitions: the smallest concrete column, bag and method kinds; tests take the real holder kinds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "objects/column.h"
#include "objects/holder.h"

// Walks its operands the way composite kinds do and counts the walks.
class TestColumn : public Column {
 public:
  // Without a value holder the column leads from its domain back to the same holder. The holders
  // are only pointed to and must outlive the column.
  TestColumn(std::string_view name, Holder* domain, Holder* value = nullptr)
      : Column(name), domain_(domain), value_(value ? value : domain) {}
  Holder* Domain() override { return domain_; }
  Holder* ValueHolder() override { return value_; }
  // Counts on entry and leaves the guard to Column_AddOperandClosure, so a repeated visit would
  // show up in the counter.
  void CollectOperands(Column_Set& set) override {
    ++operandWalks;
    for (Column* operand : operands) Column_AddOperandClosure(operand, set);
  }
  void CollectBoundary(const Column_Set& stop, Column_Set& result) override {
    ++boundaryWalks;
    for (Column* operand : operands) Column_FindBoundary(operand, stop, result);
  }

  // Public and filled after construction, which is what lets two columns name each other as
  // operands.
  std::vector<Column*> operands;
  int operandWalks = 0;
  int boundaryWalks = 0;

 private:
  Holder* domain_;
  Holder* value_;
};

// Differs from a TestColumn over the same holder only in answering IsSelf, so a test can tell the
// two effects apart.
class SelfTestColumn : public TestColumn {
 public:
  SelfTestColumn(std::string_view name, Holder* domain) : TestColumn(name, domain) {}
  bool IsSelf() override { return true; }
};

// Derives from StaticColumn directly, so its static answers come from that class and not from the
// test.
class TestStaticColumn : public StaticColumn {
 public:
  TestStaticColumn(std::string_view name, Holder* domain) : StaticColumn(name), domain_(domain) {}
  Holder* Domain() override { return domain_; }
  Holder* ValueHolder() override { return domain_; }

 private:
  Holder* domain_;
};

// Leads from a domain to the holder of its elements, neither of them owned.
class TestBag : public Bag {
 public:
  TestBag(std::string_view name, Holder* domain, Holder* element) : Bag(name), domain_(domain), element_(element) {}
  Holder* Domain() override { return domain_; }
  Holder* ElementHolder() override { return element_; }

 private:
  Holder* domain_;
  Holder* element_;
};

class TestMethod : public Method {
 public:
  TestMethod(std::string_view name, Holder* domain) : Method(name), domain_(domain) {}
  Holder* Domain() override { return domain_; }

 private:
  Holder* domain_;
};
