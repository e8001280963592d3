// objects/importco.h - the imported column: a column whose values come from a server.
//
// The column takes its domain and value holder from the column the node
// names and keeps the index of its server in the client's list. Its run
// time belongs to the connection; until the connection exists the run-time
// layer gives it one that answers null everywhere, as a server that never
// answers would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objects/column.h"

class ImportedColumn : public Column {
 public:
  // Named by the column name; registers the server with the client.
  ImportedColumn(Column* column, bool changeable, const std::string& serverName, std::string_view columnName);

  Holder* Domain() override { return domain_; }
  Holder* ValueHolder() override { return value_; }
  bool IsImported() override { return true; }
  bool IsChangeable() override { return changeable_; }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

  uint32_t ServerIndex() const { return server_; }
  // The column the import is declared with.
  Column* Declared() const { return declared_; }

 private:
  Column* declared_;  // the named column
  Holder* domain_;    // the named column's domain
  Holder* value_;     // the named column's value holder
  bool changeable_;   // settable on the server
  uint32_t server_;   // 1-based index in the client's server list
};
