// runtime/sysbinco_e.cpp - the two-argument binders and "LowFile::DirectoryExtend".
#include "runtime/sysbinco_e.h"

String SystemBinary_DirectoryExtend(const String& directory, const String& name) {
  uint32_t size = directory.ByteCount();
  bool separator = size > 0 && directory.Data()[size - 1] != '/';
  String joined = separator ? String::Concat(directory, String::FromCString("/")) : directory;
  String result = String::Concat(joined, name);
  // Two empty texts join into a new empty text, never the null String.
  if (result.IsNull() && size == 0 && name.ByteCount() == 0) return String::FromBytes("", 0);
  return result;
}

// Every name of this signature joins a directory and a name.
template <>
SystemFunction_Of<-9> SystemFunction_Find<-9>(std::string_view) {
  return &SystemBinary_DirectoryExtend;
}

// The tables of -11, -10 and -69 belong to the text and natural functions of
// two arguments; until those are built every name binds the default, which
// has no value.
template <>
SystemFunction_Of<-11> SystemFunction_Find<-11>(std::string_view name) {
  return SystemFunction_Bind<-11>({}, &SystemFunction_NoValue<String, String, unsigned int>, name);
}
template <>
SystemFunction_Of<-10> SystemFunction_Find<-10>(std::string_view name) {
  return SystemFunction_Bind<-10>({}, &SystemFunction_NoValue<unsigned int, String, String>, name);
}
template <>
SystemFunction_Of<-69> SystemFunction_Find<-69>(std::string_view name) {
  return SystemFunction_Bind<-69>({}, &SystemFunction_NoValue<unsigned int, String, unsigned int>, name);
}
