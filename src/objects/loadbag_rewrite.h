// objects/loadbag_rewrite.h - the bag node rows that rewrite the compiler's range and intersection patterns.
//
// A range query reaches the loader as a selection of the pairs (group,
// item) whose conditional index gives the marker text "__IN_RANGE__" when
// neither bound excludes the key; an intersection as a projection of an
// equal bag whose key is the marker "__IN_INTERSECTION__". The rows of
// kinds 147 (union), 148 (project) and 150 (equal) recognise those
// patterns and build the dedicated bag instead:
//
//   147  nest bag + projection of an "__IN_INTERSECTION__" equal bag  IntersectBag
//        nest bag + projection through an "__IN_INTERSECTION__"
//          conditional                                               IntersectBag "-INTERSECT",
//                                                                    maybe projected
//        nest of a constant n + enumerated bag of n dereferences     SequenceBag of their bags
//        otherwise                                                   UnionBag
//   148  projection of an "__IN_RANGE__" equal bag                   EqualBag over the range
//        projection through an "__IN_RANGE__" conditional            EqualBag "-RANGE", maybe projected
//        otherwise                                                   ProjectBag
//   150  equal bag; an index that is not a first-component key gets a "-SORTERTYPE" holder
//
// Every auxiliary holder, column and bag is named after the node with a
// suffix and registered with the run; the node table keeps only the
// node's own object. A pattern that is recognised but malformed stops the
// load at `objects/loader` with the line of the rule it breaks.
#pragma once

#include <cstdint>
#include <string>

class ByteCode;
class Object;
class Bag;
class Column;

// The rows of kinds 147, 148 and 150; false, reading nothing, for another kind.
bool Loader_RewriteBagNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out);

// The name followed by the suffix.
std::string Loader_SuffixName(const std::string& name, const char* suffix);
// The bound column of a range: the dereference chain's column below its first-component key.
Column* Loader_HeadColumn(Column* column);
// The equal bag that a "__IN_RANGE__" pattern over the source and its index column stands for.
Bag* Loader_InRange(Bag* source, Column* index, const std::string& name);
// The intersect bag of the outer bag with the bag a "__IN_INTERSECTION__" pattern names.
Bag* Loader_InIntersection(Bag* outer, Bag* nested, Column* pattern, const std::string& name);
// What the rows build from their operands.
Bag* Loader_UnionRewrite(Bag* outer, Bag* inner, const std::string& name);
Bag* Loader_ProjectRewrite(Bag* bag, Column* function, const std::string& name);
Bag* Loader_EqualNode(Bag* source, Column* index, Column* key, Column* argument, const std::string& name);
