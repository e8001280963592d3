// runtime/sysvieco_e.cpp - the views' binders.
#include "runtime/sysvieco_e.h"

namespace {

template <class R>
R NoView(const Recno_Ref&) {
  return R();
}

}  // namespace

// The views' tables belong to the window and control functions; until those
// are built every name binds the default, which has no value.
template <>
SystemFunction_Of<-77> SystemFunction_Find<-77>(std::string_view name) {
  return SystemFunction_Bind<-77>({}, &NoView<String>, name);
}
template <>
SystemFunction_Of<-33> SystemFunction_Find<-33>(std::string_view name) {
  return SystemFunction_Bind<-33>({}, &NoView<unsigned int>, name);
}
template <>
SystemFunction_Of<-32> SystemFunction_Find<-32>(std::string_view name) {
  return SystemFunction_Bind<-32>({}, &NoView<bool>, name);
}
