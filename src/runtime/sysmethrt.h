// runtime/sysmethrt.h - the run times and actions of the system methods, and the operations bound by name.
//
// SystemMethod::NewRunTime builds, through the factory installed here, the
// run time of the method's kind (objects/systemmt). The run time takes the
// argument record apart in Run and keeps the parts in its action; Commit
// calls the operation that the built-in name chose when the run time was
// built. The file actions ("LowFile::") are bound here; the run, the
// toolkit and the GUI install theirs (SystemMethod_Set*Operation, and
// SystemMethod_SetGuiHooks for the kinds that need windows) before the run
// times are built. A name of a kind without an operation of its own gets
// the kind's default: nothing, the rename (WriteRename), the follow-link
// warning (LowFile) or the garbage-collection request (Simple). A name
// outside the table is the dummy kind: it logs "Executing dummy action %s"
// and, unlike every other kind, needs no settled state to commit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "type/recno.h"
#include "type/strings_.h"

class Pane;   // the GUI's pane tree, opaque here

using SystemMethod_SimpleOperation = void (*)();
using SystemMethod_TextOperation = void (*)(const std::string& text);
using SystemMethod_TextTextOperation = void (*)(const std::string& first, const std::string& second);
using SystemMethod_TransformOperation = void (*)(const std::string& first, const std::string& second,
                                                 uint32_t a, uint32_t b, uint32_t c);

// Binds the operation of a name of that kind; null takes the binding away. Run times built afterwards see it.
void SystemMethod_SetSimpleOperation(std::string_view name, SystemMethod_SimpleOperation operation);
void SystemMethod_SetTextOperation(std::string_view name, SystemMethod_TextOperation operation);
void SystemMethod_SetTextTextOperation(std::string_view name, SystemMethod_TextTextOperation operation);
void SystemMethod_SetTransformOperation(std::string_view name, SystemMethod_TransformOperation operation);

// The GUI kinds' operations. Every member may be null, and null does what a
// run without a window system does: nothing. `name` is the built-in name.
struct SystemMethod_GuiHooks {
  void (*start)(const Recno_Ref& window, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t state);
  void (*toolTip)(const Recno_Ref& control, uint32_t x, uint32_t y, const String& text);
  void (*record)(const std::string& name, const Recno_Ref& record);                        // Gui kind
  void (*recordText)(const std::string& name, const Recno_Ref& record, const String& text);  // Close kind
  void (*recordNatural)(const std::string& name, const Recno_Ref& record, uint32_t n);      // Edit kind
  void (*find)(const Recno_Ref& control, const String& text, uint32_t n);
  void (*goTo)(const std::string& name, const Recno_Ref& first, const Recno_Ref& second, uint32_t n);
  void (*getColor)(const Recno_Ref& window, const Recno_Ref& rgb, const String& title);
  void (*inputFileName)(bool existing, bool multi, const String& caption, const String& dir, const String& filters,
                        const String& defaultFilter, const String& identifier);
  // "Gui::Print" prints this record (the application's print root).
  Recno_Ref (*printRoot)();
  // The Print kind: Run builds the pane of the record (pending when a value
  // read was still owed), Commit prints it, the action deletes it.
  Pane* (*buildPrintPane)(const Recno_Ref& record, bool& pending);
  void (*printPane)(Pane& pane);
  void (*deletePane)(Pane* pane);
};
// Copied; null restores the answers of a run without a window system.
void SystemMethod_SetGuiHooks(const SystemMethod_GuiHooks* hooks);

// The garbage-collection request that the Simple kind's unbound names make (the run installs it).
void SystemMethod_SetCollectionRequest(SystemMethod_SimpleOperation request);

// Installs the system methods' run-time factory and binds the "LowFile::" actions; start-up calls it.
void SystemMethod_RegisterFactory();
// Takes every binding and hook away again (tests).
void SystemMethod_ResetBindings();
