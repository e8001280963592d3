// objects/virtcolu.h - the virtual column: one column over the values of a virtual holder.
//
// Each member of the virtual holder may have one implementation column; the
// value at a virtual record is its member's implementation read at the
// nested value. The domain is the virtual holder itself, or a pair holder
// whose first component is it (the implementation is then read at the pair
// of nested value and second component). Implementations are kept by the
// member's declaration index; the run time orders them by name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "objects/column.h"

using VirtualColumn_Implementations =
    std::map<uint32_t, Column*, std::less<uint32_t>, FastAllocator<std::pair<const uint32_t, Column*>, 100, kObject_Category>>;

class VirtualColumn : public Column, public Depletable {
 public:
  // Enters the Depletable registry, which must exist.
  VirtualColumn(Holder* domain, Holder* value, bool isStatic, std::string_view name);
  ~VirtualColumn() override;

  Holder* Domain() override { return domain_; }
  Holder* ValueHolder() override { return value_; }
  bool IsStatic() override { return static_; }
  bool IsStaticValue() override { return static_; }
  bool IsVirtual() override { return true; }
  bool IsCheap() override { return true; }
  // The domain when it is virtual, else its first component.
  Holder* ImplementationHolder() override;
  // The first implementation of a member stays; a name that is no member stops the load.
  void AddImplementation(std::string_view memberName, Column* implementation) override;
  void Deplete() override { implementations_.clear(); }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

  const VirtualColumn_Implementations& Implementations() const { return implementations_; }

 private:
  Holder* domain_;
  Holder* value_;
  bool static_;                                   // declared static by its node
  VirtualColumn_Implementations implementations_; // declaration index -> implementation; not owned
};
