// tests/render/modelrows.h - the members of "Row" and "Variant" that the model module needs as soon as
// the classes are there, all nothing: for applications of other modules' tests that export the classes.
#pragma once

#include <string>

// Appends null members over the application's "row" and "var" holders ("nat", "b", "s" and "pane" too).
inline std::string ModelTest_WithRows(std::string text) {
  text += R"(
  mrow_num: node 19
  mrow_rn: node 23 ref row ref nat
  mrow_rnn: node 23 ref mrow_rn ref nat
  mrow_nn: node 23 ref nat ref nat
  mrow_size: node 23 ref mrow_rn ref mrow_nn
  mrow_rr: node 23 ref row ref row
  mrow_rb: node 23 ref row ref b
  mrow_rnnn: node 23 ref mrow_rnn ref nat
  mrow_select: node 192 ref mrow_rnnn
  node 196 ref mrow_select str "Row_Select"
  mrow_expand: node 192 ref mrow_rb
  node 196 ref mrow_expand str "Row_SetExpanded"
  mrow_current: node 192 ref mrow_rnn
  node 196 ref mrow_current str "Row_MakeCurrent"
  mrow_drop: node 192 ref mrow_rn
  node 196 ref mrow_drop str "Row_DropSelectionBefore"
)";
  struct Member {
    const char* name;
    const char* domain;
    const char* value;
  };
  static const Member kMembers[] = {
      {"Variant_Type", "var", "nat"},          {"Variant_String", "var", "s"},
      {"Variant_Natural", "var", "nat"},       {"Variant_Bool", "var", "b"},
      {"Variant_Number", "var", "mrow_num"},   {"Row_ValueAtFor", "mrow_rnn", "var"},
      {"Row_ChildrenCount", "row", "nat"},     {"Row_ChildAt", "mrow_rn", "row"},
      {"Row_Selected", "row", "b"},            {"Row_Draggable", "row", "b"},
      {"Row_CanDropSelectionBefore", "mrow_rn", "b"}, {"Row_DisplayAtFor", "mrow_size", "pane"},
      {"Row_Expanded", "row", "b"},            {"Row_SortKeyFor", "mrow_rr", "row"},
  };
  for (const Member& member : kMembers) {
    std::string label = std::string("mrow_") + member.name;
    text += "  " + label + ": node 64 ref " + member.domain + " ref " + member.value + "\n";
    text += "  node 69 ref " + label + " str \"" + member.name + "\"\n";
  }
  return text;
}
