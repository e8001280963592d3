// objects/systemco.h - system columns: values and functions of the running system as columns, and their names.
//
// A system node ("F") names a value or a function of the runtime itself and
// gives its types through two holders. Over the global domain it is a
// SystemColumn: a value without argument, read through a getter that the
// name binds. Over a scalar domain it is a function of one argument, over a
// pair of scalars one of two, and over any other holder a view: a value per
// record of that holder. The value holder's type test (IsNumber, IsString,
// IsConstant, IsBool, in this order) gives the result type, the same tests
// on the domain (or its components) the argument types; every combination
// is a class of its own, a thin template over one base that keeps the
// holders, the name and the refresh class.
//
// Refresh class (signed 32-bit), from the name: a positive number of
// seconds between refreshes, a negative one the negated mask of alarm event
// bits, -999999 for a value computed once, 0 for none. Views have none.
//
// The values that the owners above this layer publish (the run, its
// settings, the system services, the GUI core, the client and the protocol)
// come through one seam per owner, which that owner installs at start-up;
// until then each answers what a run without a window system, without a
// printer and without a connection answers: 0, which reads as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objects/column.h"
#include "objects/operco.h"

class Holder;

constexpr int32_t kSystemColumn_Once = -999999;   // refresh class of a value computed once

// A getter of a system value of the global domain; 0 reads as null.
using SystemColumn_Getter = uint32_t (*)();

// Refresh classes of a name: without argument (unknown: 1), of one argument and of two (unknown: 0).
int32_t SystemColumn_RefreshClass(std::string_view name);
int32_t SystemUnary_RefreshClass(std::string_view name);
int32_t SystemBinary_RefreshClass(std::string_view name);
// The getter of a system value of the global domain; an unknown name binds one that answers 0.
SystemColumn_Getter SystemColumn_FindGetter(std::string_view name);

// --- the seams of the owners above this layer ------------------------------

// main/run: the run loop's utilisation.
struct SystemValues_Run {
  SystemColumn_Getter utilization;
};
// main/setup: the start parameters.
struct SystemValues_Setup {
  SystemColumn_Getter paramCount;
  SystemColumn_Getter zvmClone;
};
// platform/system: the last result code of the system services.
struct SystemValues_System {
  SystemColumn_Getter lastErrorCode;
};
// The GUI core: printer page, clipboard, what's-this mode, print preview.
struct SystemValues_Toolkit {
  SystemColumn_Getter printerWidth, printerHeight, isClipboardFull, isInWhatsThisMode;
  SystemColumn_Getter printerLeftMargin, printerRightMargin, printerTopMargin, printerBottomMargin, previewStatus;
};
// connect/client: the clash and connection counters.
struct SystemValues_Client {
  SystemColumn_Getter clashCount, softClashCount, versionClashCount, connectingCount;
};
// connect/protocol: the message counters.
struct SystemValues_Protocol {
  SystemColumn_Getter count, messageCount, pendingReads, pendingWrites, pendingServers, pendingServerCounts;
};
// Each installs its owner's getters (copied); null puts back the answers of a run without that owner.
// A getter left null in the struct answers 0.
void SystemValues_InstallRun(const SystemValues_Run* values);
void SystemValues_InstallSetup(const SystemValues_Setup* values);
void SystemValues_InstallSystem(const SystemValues_System* values);
void SystemValues_InstallToolkit(const SystemValues_Toolkit* values);
void SystemValues_InstallClient(const SystemValues_Client* values);
void SystemValues_InstallProtocol(const SystemValues_Protocol* values);

// --- the columns -----------------------------------------------------------

// A system value without argument: the getter's answer for every record.
class SystemColumn : public Column {
 public:
  SystemColumn(std::string_view name, Holder* domain, Holder* value, std::string_view systemName, int32_t refresh);

  Holder* Domain() override { return domain_; }
  Holder* ValueHolder() override { return value_; }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

  const std::string& SystemName() const { return systemName_; }
  int32_t RefreshClass() const { return refresh_; }

 private:
  Holder* domain_;           // the global holder
  Holder* value_;            // the result's holder
  std::string systemName_;   // as loaded
  int32_t refresh_;          // SystemColumn_RefreshClass of the name
};

enum SystemFunction_Family : uint32_t {
  kSystemFunction_Unary = 0,    // signature: Operator_UnarySignature (R, A)
  kSystemFunction_View = 1,     // signature: the result's type code
  kSystemFunction_Binary = 2,   // signature: Operator_BinarySignature (R, A, B)
};

// What the three families share; the run time binds the function by the name.
class SystemFunctionColumn : public Column {
 public:
  SystemFunctionColumn(std::string_view name, Holder* domain, Holder* value, std::string_view systemName,
                       int32_t refresh, uint32_t family, uint32_t signature);

  Holder* Domain() override { return domain_; }
  Holder* ValueHolder() override { return value_; }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

  const std::string& SystemName() const { return systemName_; }
  int32_t RefreshClass() const { return refresh_; }
  uint32_t Family() const { return family_; }
  uint32_t Signature() const { return signature_; }

 private:
  Holder* value_;            // the result's holder
  Holder* domain_;           // the argument's holder, or the pair of both arguments
  std::string systemName_;   // as loaded; looked up only by the run time
  int32_t refresh_;          // 0 for views
  uint32_t family_;
  uint32_t signature_;
};

template <class R, class A>
class SystemUnaryColumn : public SystemFunctionColumn {
 public:
  SystemUnaryColumn(Holder* value, Holder* domain, std::string_view systemName, int32_t refresh,
                    std::string_view name)
      : SystemFunctionColumn(name, domain, value, systemName, refresh, kSystemFunction_Unary,
                             Operator_SignatureOf<R, A>()) {}
};

template <class R>
class SystemViewColumn : public SystemFunctionColumn {
 public:
  SystemViewColumn(Holder* domain, Holder* value, std::string_view systemName, std::string_view name)
      : SystemFunctionColumn(name, domain, value, systemName, 0, kSystemFunction_View, Operator_TypeCode<R>()) {}
};

template <class R, class A, class B>
class SystemBinaryColumn : public SystemFunctionColumn {
 public:
  SystemBinaryColumn(Holder* value, Holder* domain, std::string_view systemName, int32_t refresh,
                     std::string_view name)
      : SystemFunctionColumn(name, domain, value, systemName, refresh, kSystemFunction_Binary,
                             Operator_SignatureOf<R, A, B>()) {}
};

// The column of a system node; a value holder, or a pair component, of none
// of the four scalar types stops the load (usage error).
Column* SystemColumn_New(std::string_view name, Holder* domain, Holder* value, std::string_view systemName);
