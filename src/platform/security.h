// platform/security.h - security contexts: GSS-API negotiations as functions of their arguments.
//
// A negotiation is a series of numbered steps under a name, on the
// initiating or the accepting side; each finished step's state letter and
// output token are kept, and asking for a step again gives the kept answer.
// The GSS-API calls that may block run on a worker thread, one step at a
// time in the whole process; the main step polls for its end and raises
// alarm event mask 32 so that the values built on these functions are
// evaluated again. The GSS-API is reached through a table of functions
// (the MIT library by default) so that tests can script its statuses.
// Input from the application or its peer that the library refuses (data
// longer than the input buffer, a name it cannot import, a status with only
// supplementary bits) ends the negotiation in "E" rather than the process.
#pragma once

#include <gssapi/gssapi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr size_t kSecurity_InputBuffer = 30000;

enum class Security_Side { kInitiate, kAccept };

// The GSS-API calls of a step and of its collection, with the runtime's fixed arguments filled in.
struct Security_Gss {
  OM_uint32 (*initSecContext)(OM_uint32* minor, gss_ctx_id_t* context, gss_name_t target, gss_buffer_t input,
                              gss_buffer_t output);
  OM_uint32 (*acceptSecContext)(OM_uint32* minor, gss_ctx_id_t* context, gss_buffer_t input, gss_name_t* source,
                                gss_buffer_t output);
  OM_uint32 (*importName)(OM_uint32* minor, gss_buffer_t name, gss_name_t* imported);   // host-based service
  OM_uint32 (*displayName)(OM_uint32* minor, gss_name_t name, gss_buffer_t text);
  OM_uint32 (*displayStatus)(OM_uint32* minor, OM_uint32 status, int type, OM_uint32* messageContext,
                             gss_buffer_t text);
  OM_uint32 (*deleteSecContext)(OM_uint32* minor, gss_ctx_id_t* context);
  OM_uint32 (*releaseName)(OM_uint32* minor, gss_name_t* name);
  OM_uint32 (*releaseBuffer)(OM_uint32* minor, gss_buffer_t buffer);
};
// Null puts back the MIT library's calls. Only while no step runs.
void Security_SetGss(const Security_Gss* gss);

// "Security::InitContext" and "Security::AcceptContext": request is the
// name, a zero byte and the data (without a zero byte the whole serves as
// both). Nothing while the step has not finished or cannot start yet;
// otherwise a state letter ("C", "S", "E") and the step's output token.
std::optional<std::string> Security_Negotiate(Security_Side side, std::string_view request, uint32_t step);
// "Security::SourceName": the initiator of an accepted negotiation that succeeded.
std::optional<std::string> Security_GetSourceName(std::string_view name);
// From every main step: true when a step finished in this call.
bool Security_Poll();
// Whether a step is running (tests).
bool Security_IsRunning();
