// objects/systemco.cpp - the system columns' definitions, their refresh classes and getters, and the "F" column choice.
#include "objects/systemco.h"

#include <array>
#include <utility>

#include "error/errors.h"
#include "objects/holder.h"
#include "util/alarm.h"

namespace {

// Turns a system name and its holders into a column, and a global name into a function that reads
// its value. SystemColumn_New chooses by the domain: global, single or pair. It takes the refresh
// class from a table by name, works out scalar types with TypeOf and uses them to index an array
// of makers, one per template instance. Apart from that, SystemColumn_FindGetter maps names to
// functions that mostly read file-wide structs, which the install functions replace. Columns may
// be made before or after those installs.
struct RefreshRow {
  std::string_view name;
  int32_t refresh;
};

// A name can have a getter below and no row here: Persistent::Size and Alarm::EpochNow do, and so
// take the default class 1.
constexpr RefreshRow kGlobalRefresh[] = {
    {"Run::Utilization", 10},
    {"Setup::ParamCount", kSystemColumn_Once},
    {"Setup::ZvmClone", kSystemColumn_Once},
    {"ByteCode::MaximumSupportedVersion", kSystemColumn_Once},
    {"Protocol::Count", -1},
    {"Protocol::PendingReads", -1},
    {"Protocol::PendingWrites", -1},
    {"Protocol::PendingServers", -1},
    {"Client::ClashCount", -1},
    {"Client::SoftClashCount", -1},
    {"Client::VersionClashCount", -1},
    {"Client::ConnectingCount", -1},
    {"Toolkit::PrinterWidth", -2},
    {"Toolkit::PrinterHeight", -2},
    {"Screen::PrinterLeftMargin", -2},
    {"Screen::PrinterRightMargin", -2},
    {"Screen::PrinterTopMargin", -2},
    {"Screen::PrinterBottomMargin", -2},
    {"Screen::PreviewStatus", -2},
    {"Toolkit::LastErrorCode", -8},
};

constexpr RefreshRow kUnaryRefresh[] = {
    {"Alarm::LocalTimeZone", kSystemColumn_Once},
    {"String::SystemToUtf8Encoding", kSystemColumn_Once},
    {"String::Utf8ToSystemEncoding", kSystemColumn_Once},
    {"Alarm::Today", -4},
    {"LowFile::GetHostByName", -16},
    {"Security::SourceName", -32},
    {"LowFile::RemoteSize", -64},
};

constexpr RefreshRow kBinaryRefresh[] = {
    {"Security::InitContext", -32},
    {"Security::AcceptContext", -32},
    {"LowFile::GetRemoteLargeBlock", -64},
};

// Count is deduced from the array, so a row can be added without changing a size. Names must match
// exactly, and if a name stood twice the first row would win.
template <size_t Count>
int32_t Lookup(const RefreshRow (&rows)[Count], std::string_view name, int32_t unknown) {
  for (const RefreshRow& row : rows)
    if (row.name == name) return row.refresh;
  return unknown;
}

uint32_t Zero() { return 0; }
uint32_t MaximumSupportedVersion() { return 13; }
uint32_t PersistentSize() { return 0; }   // the store publishes no size
uint32_t EpochNow() { return Alarm::EpochNow(); }

// The installed seams; a null getter answers 0.
SystemValues_Run run{};
SystemValues_Setup setup{};
SystemValues_System systemServices{};
SystemValues_Toolkit toolkit{};
SystemValues_Client client{};
SystemValues_Protocol protocol{};

// The getter reads the seam at every call, so an owner installed after the column was built is seen.
template <auto& Seam, auto Member>
uint32_t Read() {
  // Seam and member are both template arguments, so each pairing becomes a plain function without
  // parameters, which is what a getter row can hold.
  SystemColumn_Getter getter = Seam.*Member;
  return getter ? getter() : 0;
}

struct GetterRow {
  std::string_view name;
  SystemColumn_Getter getter;
};

// The prefix of a name does not settle its seam: Toolkit::LastErrorCode reads the system services,
// not the toolkit. Three rows use functions of this file and need no install.
const GetterRow kGetters[] = {
    {"Run::Utilization", &Read<run, &SystemValues_Run::utilization>},
    {"Setup::ParamCount", &Read<setup, &SystemValues_Setup::paramCount>},
    {"Setup::ZvmClone", &Read<setup, &SystemValues_Setup::zvmClone>},
    {"ByteCode::MaximumSupportedVersion", &MaximumSupportedVersion},
    {"Persistent::Size", &PersistentSize},
    {"Alarm::EpochNow", &EpochNow},
    {"Toolkit::PrinterWidth", &Read<toolkit, &SystemValues_Toolkit::printerWidth>},
    {"Toolkit::PrinterHeight", &Read<toolkit, &SystemValues_Toolkit::printerHeight>},
    {"Toolkit::IsClipboardFull", &Read<toolkit, &SystemValues_Toolkit::isClipboardFull>},
    {"Toolkit::IsInWhatsThisMode", &Read<toolkit, &SystemValues_Toolkit::isInWhatsThisMode>},
    {"Toolkit::LastErrorCode", &Read<systemServices, &SystemValues_System::lastErrorCode>},
    {"Screen::PrinterLeftMargin", &Read<toolkit, &SystemValues_Toolkit::printerLeftMargin>},
    {"Screen::PrinterRightMargin", &Read<toolkit, &SystemValues_Toolkit::printerRightMargin>},
    {"Screen::PrinterTopMargin", &Read<toolkit, &SystemValues_Toolkit::printerTopMargin>},
    {"Screen::PrinterBottomMargin", &Read<toolkit, &SystemValues_Toolkit::printerBottomMargin>},
    {"Screen::PreviewStatus", &Read<toolkit, &SystemValues_Toolkit::previewStatus>},
    {"Client::ClashCount", &Read<client, &SystemValues_Client::clashCount>},
    {"Client::SoftClashCount", &Read<client, &SystemValues_Client::softClashCount>},
    {"Client::VersionClashCount", &Read<client, &SystemValues_Client::versionClashCount>},
    {"Client::ConnectingCount", &Read<client, &SystemValues_Client::connectingCount>},
    {"Protocol::Count", &Read<protocol, &SystemValues_Protocol::count>},
    {"Protocol::MessageCount", &Read<protocol, &SystemValues_Protocol::messageCount>},
    {"Protocol::PendingReads", &Read<protocol, &SystemValues_Protocol::pendingReads>},
    {"Protocol::PendingWrites", &Read<protocol, &SystemValues_Protocol::pendingWrites>},
    {"Protocol::PendingServers", &Read<protocol, &SystemValues_Protocol::pendingServers>},
    {"Protocol::PendingServerCounts", &Read<protocol, &SystemValues_Protocol::pendingServerCounts>},
};

// Copies the whole struct, so the caller's own need not outlive the call. A getter left null in
// the new values replaces an earlier one, and a null pointer puts the seam back to its initial
// state.
template <class Seam>
void Install(Seam& seam, const Seam* values) {
  seam = values ? *values : Seam{};
}

// The scalar type of a holder, tested in this order.
uint32_t TypeOf(Holder* holder) {
  // A holder that passes two tests takes the earlier type. The four types serve as indexes 0 to 3
  // below, so callers must deal with NoType before they look anything up.
  if (holder->IsNumber()) return kOperator_Number;
  if (holder->IsString()) return kOperator_String;
  if (holder->IsConstant()) return kOperator_Natural;
  if (holder->IsBool()) return kOperator_Bool;
  return kOperator_NoType;
}

template <uint32_t Code>
using Scalar = typename Operator_Scalar<Code>::Type;

// One maker per signature, indexed by the signature's number.
using Maker = Column* (*)(std::string_view, Holder*, Holder*, std::string_view, int32_t);

// Splits the signature into two type codes: 9 gives 9 / 4 = 2 and 9 % 4 = 1.
// Operator_UnarySignature must pack them the same way, or the wrong instance is made.
template <uint32_t Signature>
Column* MakeUnary(std::string_view name, Holder* domain, Holder* value, std::string_view systemName,
                  int32_t refresh) {
  // This constructor takes the value holder before the domain, unlike the maker's own parameters
  // and the view column. Both are Holder pointers, so the compiler would not notice a swap.
  return new SystemUnaryColumn<Scalar<Signature / 4>, Scalar<Signature % 4> >(value, domain, systemName, refresh,
                                                                              name);
}
// Reads the index as three base-4 digits: 27 gives 27 / 16 = 1, 27 / 4 % 4 = 2 and 27 % 4 = 3.
template <uint32_t Index>
Column* MakeBinary(std::string_view name, Holder* domain, Holder* value, std::string_view systemName,
                   int32_t refresh) {
  return new SystemBinaryColumn<Scalar<Index / 16>, Scalar<Index / 4 % 4>, Scalar<Index % 4> >(
      value, domain, systemName, refresh, name);
}
// The view column takes no refresh class; the unnamed parameter is there so that the function fits
// the Maker type.
template <uint32_t Code>
Column* MakeView(std::string_view name, Holder* domain, Holder* value, std::string_view systemName, int32_t) {
  return new SystemViewColumn<Scalar<Code> >(domain, value, systemName, name);
}

template <size_t... I>
constexpr auto UnaryMakers(std::index_sequence<I...>) {
  return std::array<Maker, sizeof...(I)>{&MakeUnary<I>...};
}
template <size_t... I>
constexpr auto BinaryMakers(std::index_sequence<I...>) {
  return std::array<Maker, sizeof...(I)>{&MakeBinary<I>...};
}
template <size_t... I>
constexpr auto ViewMakers(std::index_sequence<I...>) {
  return std::array<Maker, sizeof...(I)>{&MakeView<I>...};
}

// The sizes follow from four type codes: 4 * 4 = 16 for two codes, 4 * 4 * 4 = 64 for three, and 4
// for one. A fifth type would change these sizes, the divisors in the makers and the line tables.
constexpr auto kUnaryMakers = UnaryMakers(std::make_index_sequence<16>());
constexpr auto kBinaryMakers = BinaryMakers(std::make_index_sequence<64>());
constexpr auto kViewMakers = ViewMakers(std::make_index_sequence<4>());

// The load's lines for a pair component of none of the four types, by the result type.
constexpr int kFirstUnknownLine[] = {846, 893, 940, 988};
// ... and for the second component, by the result and the first component's type.
constexpr int kSecondUnknownLine[4][4] = {
    {820, 831, 842, 854}, {867, 878, 889, 901}, {914, 925, 936, 948}, {962, 973, 984, 996}};

}  // namespace

int32_t SystemColumn_RefreshClass(std::string_view name) { return Lookup(kGlobalRefresh, name, 1); }
// A name without a row gets 0 here and in the binary lookup, but 1 in the global one, so the right
// function matters even for unlisted names.
int32_t SystemUnary_RefreshClass(std::string_view name) { return Lookup(kUnaryRefresh, name, 0); }
int32_t SystemBinary_RefreshClass(std::string_view name) { return Lookup(kBinaryRefresh, name, 0); }

// The result is never null. An unknown name gets a function that answers 0, so the value alone
// does not show that the name was unknown.
SystemColumn_Getter SystemColumn_FindGetter(std::string_view name) {
  for (const GetterRow& row : kGetters)
    if (row.name == name) return row.getter;
  return &Zero;
}

void SystemValues_InstallRun(const SystemValues_Run* values) { Install(run, values); }
void SystemValues_InstallSetup(const SystemValues_Setup* values) { Install(setup, values); }
void SystemValues_InstallSystem(const SystemValues_System* values) { Install(systemServices, values); }
void SystemValues_InstallToolkit(const SystemValues_Toolkit* values) { Install(toolkit, values); }
void SystemValues_InstallClient(const SystemValues_Client* values) { Install(client, values); }
void SystemValues_InstallProtocol(const SystemValues_Protocol* values) { Install(protocol, values); }

// Takes the refresh class ready-made; the lookup by system name is done by SystemColumn_New.
SystemColumn::SystemColumn(std::string_view name, Holder* domain, Holder* value, std::string_view systemName,
                           int32_t refresh)
    : Column(name), domain_(domain), value_(value), systemName_(systemName), refresh_(refresh) {}

ColumnRunTime* SystemColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_System, arguments);
}

SystemFunctionColumn::SystemFunctionColumn(std::string_view name, Holder* domain, Holder* value,
                                           std::string_view systemName, int32_t refresh, uint32_t family,
                                           uint32_t signature)
    : Column(name), value_(value), domain_(domain), systemName_(systemName), refresh_(refresh), family_(family),
      signature_(signature) {}

// One kind code covers these columns whatever their family and signature, which the column passed
// along carries.
ColumnRunTime* SystemFunctionColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_SystemFunction, arguments);
}

// The name is the column's own, while systemName is the key into the refresh tables.
Column* SystemColumn_New(std::string_view name, Holder* domain, Holder* value, std::string_view systemName) {
  // Settled before any type is worked out, so a global column is built even when its value holder
  // is none of the four scalar types.
  if (domain->IsGlobal()) return new SystemColumn(name, domain, value, systemName, SystemColumn_RefreshClass(systemName));
  uint32_t r = TypeOf(value);
  if (!domain->IsBuild()) {
    int32_t refresh = SystemUnary_RefreshClass(systemName);
    // Must stop the load here, because r indexes an array of makers in both returns below.
    if (r == kOperator_NoType) Error_Raise(6, "objects/loader", 797);
    uint32_t a = TypeOf(domain);
    // An unknown type is no error for a single domain, as it is for a pair's component. It selects
    // a view column by the result type alone, and the refresh class is not used.
    if (a == kOperator_NoType) return kViewMakers[r](name, domain, value, systemName, 0);
    return kUnaryMakers[Operator_UnarySignature(r, a)](name, domain, value, systemName, refresh);
  }
  int32_t refresh = SystemBinary_RefreshClass(systemName);
  if (r == kOperator_NoType) Error_Raise(6, "objects/loader", 953);
  uint32_t a = TypeOf(domain->First());
  // The result type picks the reported number, so r has to be checked first: r = 2 reports 940.
  if (a == kOperator_NoType) Error_Raise(6, "objects/loader", kFirstUnknownLine[r]);
  uint32_t b = TypeOf(domain->Second());
  // Both r and a are known to be valid by now and index the table: r = 1 and a = 2 report 889.
  if (b == kOperator_NoType) Error_Raise(6, "objects/loader", kSecondUnknownLine[r][a]);
  // Binary signatures start at 16 but the array at 0, hence the subtraction: signature 43 becomes
  // index 27, which MakeBinary splits into 1, 2 and 3.
  return kBinaryMakers[Operator_BinarySignature(r, a, b) - 16](name, domain, value, systemName, refresh);
}
