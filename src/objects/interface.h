// objects/interface.h - the interface members that the bytecode's named exports bind by name.
//
// The runtime and the application meet through a fixed vocabulary: ten
// interface classes (holders) and the columns, bags and methods named
// "<Class>_<Member>", plus "Tier", "Application" and "main". Each named
// export is handed to the binder of its kind, which keeps the object under
// the member name for the module that owns the member to read when it
// starts (and to check against the signature it expects). A name matches
// exactly and only within its own kind; any other name is ignored.
// The bindings are plain pointers to loaded definitions, owned elsewhere.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

class Holder;
class Column;
class Bag;
class Method;

// Binds an interface class; a second "Image" is a usage error.
void Run_BindInterfaceHolder(std::string_view name, Holder* holder);
// Bind an interface member; a later export of the name replaces the earlier one.
void Run_BindInterfaceColumn(std::string_view name, Column* column);
void Run_BindInterfaceBag(std::string_view name, Bag* bag);
void Run_BindInterfaceMethod(std::string_view name, Method* method);

// What is bound under the name, null when nothing is (or the name is not a member of that kind).
Holder* Interface_Holder(std::string_view name);
Column* Interface_Column(std::string_view name);
Bag* Interface_Bag(std::string_view name);
Method* Interface_Method(std::string_view name);

// Forgets every binding.
void Interface_Clear();

// The shape checks of one group of members that a module above the loader
// owns: the class named like the group ("Control") and the members named
// group + "_" (the "Control_" columns, bags and methods). The module
// installs them at program start, before any bytecode is loaded; every
// binding of the group passes through its check first, which stops the
// load on a wrong shape. A null member checks nothing of its kind.
struct Interface_Checks {
  void (*holder)(Holder* holder);
  void (*column)(std::string_view name, Column* column);
  void (*bag)(std::string_view name, Bag* bag);
  void (*method)(std::string_view name, Method* method);
};
// Installs the group's checks (copied); null removes them.
void Interface_SetChecks(std::string_view group, const Interface_Checks* checks);

// The members a GUI module needs of its interface class, by kind.
struct Interface_Required {
  std::vector<std::string_view> columns;
  std::vector<std::string_view> bags;
  std::vector<std::string_view> methods;
};
// At a module's start: false (the module stays off) when the application
// does not export the class; true when it exports it with every required
// member. Otherwise one usage error lists all the missing members,
//   Usage Error: The application exports "Window" without "Window_Title", "Window_Idle"!
// and the process stops with kind 6 at the module's file and line.
bool Interface_RequireClass(std::string_view className, const Interface_Required& required, const char* module,
                            int line);
