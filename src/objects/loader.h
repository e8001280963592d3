// objects/loader.h - turning the nodes of the bytecode file into the application's definition objects.
//
// The node loop hands every node to Loader_LoadNode in file order. The
// dispatcher tries the holder, column, bag and method loaders in turn and,
// when none takes the kind, the named export. A kind the format knows but
// this build cannot load yet stops the load with a usage error naming the
// node and the kind; only a kind the format does not know is passed over
// without reading its operands. Each object built is registered
// with the run (objects/loaded.h) and stored in the node table under the
// node's index, so that later nodes can refer back to it. References point
// only backwards, so every one is resolved while its node is loaded; the
// table exists only during the loop, from Loader_Begin to Loader_End.
//
// Holder nodes and named exports (operands in reading order; "ref" is an
// object reference, "str" a pool string):
//
//   kind  operands                 builds          named
//   16    -                        GlobalHolder    "#global"
//   17    -                        BoolHolder      "#bool"
//   18    -                        ConstantHolder  "#natural"
//   19    -                        NumberHolder    "#number"
//   20    -                        StringHolder    "#string"
//   21    str name                 FreeHolder      the name
//   22    str name                 VirtualHolder   the name
//   23    ref first, ref second    BuildHolder     "#product(" first "," second ")"
//   24    ref holder, str member   nothing: Run_BindInterfaceHolder (member, holder)
//   69    ref column, str member   nothing: Run_BindInterfaceColumn
//   133   ref bag, str member      nothing: Run_BindInterfaceBag
//   196   ref method, str member   nothing: Run_BindInterfaceMethod
//
// Example: the node table 10 13 14 17 02 01 18 03 00 with the pool string 0
// "Image" holds node 0 "#global", node 1 "#number", node 2 "#string",
// node 3 "#product(#number,#string)" (references 2 and 1 name nodes 1 and 2)
// and node 4, which binds node 1 as the interface class "Image". The node
// table then holds entries 0 to 3; entry 4 stays empty (past the end).
//
// Consistency: a reference must name a node that built an object of the kind
// the loader needs. A reference to a node that built nothing, or to an
// object of another kind, is a usage error (kind 6) that stops the process
// before the object is used. A fault in the encoding itself (ByteCode::Failed:
// a reference before node 0, a string past the pool, an operand past the
// table) is refused in the orderly way instead: the node that meets it builds
// nothing, the loop ends and Loader_LoadAll answers false.
#pragma once

#include <cstdint>
#include <string>

class ByteCode;
class Object;
class Holder;
class Column;
class Bag;
class Method;

// Creates the empty node table; once, before the node loop.
void Loader_Begin();
// Frees the node table; the objects live on with the run.
void Loader_End();
// Loads the node that ByteCode::NextNode has just given.
void Loader_LoadNode(uint32_t kind, ByteCode& bytecode, uint32_t index);
// The whole node loop over a file that was read: false when its node table turned out malformed.
bool Loader_LoadAll(ByteCode& bytecode);

// Puts the object at the index of the node table, which only grows, and returns it.
Object* Loader_StoreNode(uint32_t index, Object* object);
// The node table's entry: null for a node that built nothing, also past the end.
Object* Loader_Object(uint32_t index);

// Read one reference and resolve it to an object of the kind; null only
// after a fault of the encoding, every other misfit stops the process.
Holder* Loader_Holder(ByteCode& bytecode);
Column* Loader_Column(ByteCode& bytecode);
Bag* Loader_Bag(ByteCode& bytecode);
Method* Loader_Method(ByteCode& bytecode);
// A bag's domain and element holder, read in that order; false after a fault of the encoding.
bool Loader_BagHolders(ByteCode& bytecode, Holder*& domain, Holder*& elements);

// A check of the node's content failed: logs "Usage Error: node <n> <what>!"
// naming the node being loaded and stops with the usage error (kind 6) at the
// module and line given. Every check that a file can fail goes through here,
// so that an internal error (kind 7) stays the mark of a fault of the program.
[[noreturn]] void Loader_Refuse(const char* what, const char* module, int line);
// The member of a virtual holder that a node names; a holder that is not
// virtual, or a name it lacks, is refused (naming the node).
void Loader_CheckMember(Holder* holder, const std::string& member);

// The loaders the dispatcher tries: each answers false, reading nothing, for
// a kind it does not load; otherwise it reads all the node's operands, sets
// `out` when it built an object, and answers true. `name` is the node's
// default name (its index in decimal), for the kinds that name nothing else.
bool Loader_HolderNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out);
// The sort-type holder of a search or seek node named `name` over its key column, registered with the run.
Holder* Loader_SortTypeHolder(Column* key, const std::string& name);
bool Loader_ColumnNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out);
bool Loader_BagNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out);
// The rows of the forward, imported, virtual, sequence and simple derived bags (Loader_BagNode's default).
bool Loader_DerivedBagNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out);
bool Loader_MethodNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out);
// Binds an object already loaded to the interface; builds nothing.
bool Loader_NamedExport(uint32_t kind, ByteCode& bytecode);
