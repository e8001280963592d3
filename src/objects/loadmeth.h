// objects/loadmeth.h - the loader of method nodes.
//
// Method node kinds and their operands, in reading order (holder, column,
// bag, method: a reference to an earlier node's object of that kind; string
// and natural: the operand codings of the bytecode):
//
//   kind  operands                          result
//   192   holder                            NopMethod
//   193   holder                            ForwardMethod, no target yet
//   194   method, string                    nothing (both read and dropped)
//   195   holder, string server, string     ImportedMethod named by the last string
//   197   holder, string system name        SystemMethod
//   198   holder                            VirtualMethod
//   199   method I, method V, string        nothing: V gets I for the member named
//   200   method X, method F                nothing: F's target becomes X
//   201   column R, method M                DereferenceMethod
//   202   column C, method T, method E      ConditionalMethod
//   203   natural n, n methods              SequenceMethod (n > 0)
//   204   bag, column, column               RemoveMethod
//   205   bag, column, column               InsertMethod
//   206   column, column, column            AssignMethod
//   207   holder D, holder N, method M      NewDereferenceMethod, foreign when N is not M's domain
//   208   bag, method                       BagMethod
//
// Kind 196 is the named method export, which the dispatcher's export step
// reads. Unless the table names it otherwise, an object takes the node's
// default name.
//
// Example: the node table 10 C0 01 holds node 0, the global holder (kind
// 16), and node 1 of kind 192 whose reference 1 names node 0: a NopMethod
// on the global holder, named "1".
#pragma once

#include <cstdint>
#include <string>

class ByteCode;
class Object;

// False, reading nothing, for a kind that is not a method kind. Otherwise
// reads the node's operands and sets `out` to the object built, or null when
// the node builds none or the bytecode turned out malformed on the way (the
// caller refuses such a file after the node loop). A reference to a node
// that built no object of the kind needed stops the load (usage error).
bool Loader_MethodNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out);
