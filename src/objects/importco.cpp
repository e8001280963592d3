// objects/importco.cpp - the imported column's definition.
#include "objects/importco.h"

#include "error/errors.h"
#include "objects/clients.h"

// Builds an imported column from the column it is declared with, whose domain and value holder it
// reads at once, and registers the server during construction. NewRunTime passes it on under the
// imported run-time kind.
ImportedColumn::ImportedColumn(Column* column, bool changeable, const std::string& serverName,
                               std::string_view columnName)
    : Column(columnName), declared_(column), domain_(column->Domain()), value_(column->ValueHolder()),
      changeable_(changeable), server_(Client_RegisterServer(serverName)) {}

ColumnRunTime* ImportedColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Imported, arguments);
}
