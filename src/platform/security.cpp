// platform/security.cpp - security contexts through the GSS-API.
#include "platform/security.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "error/errors.h"
#include "util/alarm.h"

namespace {

// --- the MIT library with the runtime's fixed arguments --------------------

OM_uint32 MitInit(OM_uint32* minor, gss_ctx_id_t* context, gss_name_t target, gss_buffer_t input,
                  gss_buffer_t output) {
  // 54: mutual authentication, replay detection, confidentiality, integrity.
  return gss_init_sec_context(minor, GSS_C_NO_CREDENTIAL, context, target, GSS_C_NO_OID, 54, GSS_C_INDEFINITE,
                              GSS_C_NO_CHANNEL_BINDINGS, input, nullptr, output, nullptr, nullptr);
}
// Runs with the default acceptor credential. The mechanism, flags, lifetime and delegated
// credential are not asked for, so besides the statuses and the handle just the source name and
// the output token come back.
OM_uint32 MitAccept(OM_uint32* minor, gss_ctx_id_t* context, gss_buffer_t input, gss_name_t* source,
                    gss_buffer_t output) {
  return gss_accept_sec_context(minor, context, GSS_C_NO_CREDENTIAL, input, GSS_C_NO_CHANNEL_BINDINGS, source,
                                nullptr, output, nullptr, nullptr, nullptr);
}
// The name is read as a host-based service, in the form "service@host".
OM_uint32 MitImport(OM_uint32* minor, gss_buffer_t name, gss_name_t* imported) {
  return gss_import_name(minor, name, GSS_C_NT_HOSTBASED_SERVICE, imported);
}
OM_uint32 MitDisplayName(OM_uint32* minor, gss_name_t name, gss_buffer_t text) {
  return gss_display_name(minor, name, text, nullptr);
}
OM_uint32 MitDisplayStatus(OM_uint32* minor, OM_uint32 status, int type, OM_uint32* messageContext,
                           gss_buffer_t text) {
  return gss_display_status(minor, status, type, GSS_C_NO_OID, messageContext, text);
}
// No buffer is passed for a closing token, so the peer is not told through the library that the
// context ended.
OM_uint32 MitDelete(OM_uint32* minor, gss_ctx_id_t* context) {
  return gss_delete_sec_context(minor, context, GSS_C_NO_BUFFER);
}

constexpr Security_Gss kMit = {MitInit,          MitAccept, MitImport,        MitDisplayName,
                               MitDisplayStatus, MitDelete, gss_release_name, gss_release_buffer};
// The worker reads this table without a lock, which is why it may be replaced only between steps.
Security_Gss gss = kMit;

// --- the negotiations and the running step ---------------------------------

struct Context {
  // While a step runs, the worker updates the copy in Running; Security_Poll writes the result
  // back here.
  gss_ctx_id_t handle = GSS_C_NO_CONTEXT;
  // Kept from the initiator's first step, because the data of later steps is the peer's token
  // while the target is imported again for each step.
  std::string targetName;
  std::string sourceName;
  // The token of step n is at index n - 1, so the size is also the number of finished steps.
  std::vector<std::string> tokens;
  char state = 0;   // 'C', 'S', 'E'; none before the first step ends
};
using Contexts = std::map<std::string, Context, std::less<>>;
// The two sides have separate maps, so an initiator and an acceptor may use the same name. Entries
// are not erased here, which keeps old steps answerable. The maps are never destroyed.
Contexts& Side(Security_Side side) {
  static auto* initiators = new Contexts;
  static auto* acceptors = new Contexts;
  return side == Security_Side::kAccept ? *acceptors : *initiators;
}

// Written by the worker only before it sets `done`; read by the main thread after the join.
struct Running {
  // Belongs to the main thread and stays true until Security_Poll has collected the result, even
  // when the worker has already set `done`.
  bool running = false;
  Security_Side side = Security_Side::kInitiate;
  std::string name;
  gss_ctx_id_t handle = GSS_C_NO_CONTEXT;
  std::string input;
  gss_name_t target = GSS_C_NO_NAME;
  gss_name_t source = GSS_C_NO_NAME;
  gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
  OM_uint32 major = 0, minor = 0;
  std::mutex mutex;
  bool done = false;
  std::thread worker;
};
// Allocated once and never destroyed: the destructor of a std::thread that is still joinable would
// terminate the process at exit.
Running& Step() {
  static auto* step = new Running;
  return *step;
}

// Makes one library call on its own thread, keeping the statuses in locals until they can be
// published together with `done`.
void Worker(Running* step) {
  // An initiator's first step has no peer token yet; it passes a buffer of length zero with a null
  // value.
  gss_buffer_desc input{step->input.size(), step->input.empty() ? nullptr : step->input.data()};
  OM_uint32 major, minor = 0;
  {
    // The library reads the environment; the alarm's zone changes wait for it.
    std::lock_guard<std::mutex> environment(Alarm_EnvironmentMutex());
    major = step->side == Security_Side::kAccept
                ? gss.acceptSecContext(&minor, &step->handle, &input, &step->source, &step->output)
                : gss.initSecContext(&minor, &step->handle, step->target, &input, &step->output);
  }
  // Locked only after the library call has returned, so a poll during a slow call finds `done`
  // false at once instead of waiting.
  std::lock_guard<std::mutex> lock(step->mutex);
  step->major = major;
  step->minor = minor;
  step->done = true;
}

// GSS buffers carry a length and need not end in a zero byte; tokens may also contain zero bytes.
std::string BufferText(const gss_buffer_desc& buffer) {
  return buffer.length ? std::string(static_cast<const char*>(buffer.value), buffer.length) : std::string();
}

// One status can have several messages: the library leaves messageContext nonzero while more
// remain. The format must take a length and a pointer ("%.*s"), since the text need not be
// terminated.
void LogStatus(OM_uint32 status, int type, const char* format) {
  OM_uint32 messageContext = 0;
  do {
    OM_uint32 minor = 0;
    gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
    if (GSS_ERROR(gss.displayStatus(&minor, status, type, &messageContext, &text))) break;
    Log_Warning(format, static_cast<int>(text.length), static_cast<const char*>(text.value));
    gss.releaseBuffer(&minor, &text);
  } while (messageContext != 0);
}

void EndContext(Context& entry) {
  OM_uint32 minor = 0;
  if (entry.handle != GSS_C_NO_CONTEXT) gss.deleteSecContext(&minor, &entry.handle);
  entry.handle = GSS_C_NO_CONTEXT;
}

// Needs 1 <= step <= tokens.size(). A step with a successor must have ended in "C"; just the last
// one takes the entry's state. After three steps ending in success, steps 1 and 2 answer "C" and
// step 3 answers "S", each followed by its own token.
std::string Answer(const Context& entry, uint32_t step) {
  const char letter = entry.tokens.size() > step ? 'C' : entry.state;
  return std::string(1, letter) + entry.tokens[step - 1];
}

}  // namespace

void Security_SetGss(const Security_Gss* replacement) { gss = replacement ? *replacement : kMit; }

// Looks for a kept answer first and starts a worker only when there is none. A started step
// returns nothing; the caller gets its answer by asking again after Security_Poll has collected
// it.
std::optional<std::string> Security_Negotiate(Security_Side side, std::string_view request, uint32_t step) {
  // Only the first zero byte separates, so the data may contain more of them: "peer", zero, "abc"
  // gives the name "peer" and the data "abc".
  const size_t nul = request.find('\0');
  const std::string_view name = request.substr(0, nul);
  const std::string_view data = nul == std::string_view::npos ? request : request.substr(nul + 1);
  Contexts& contexts = Side(side);
  auto found = contexts.find(name);
  if (found == contexts.end()) found = contexts.emplace(std::string(name), Context{}).first;
  Context& entry = found->second;
  // The test for step >= 1 keeps step 0 away from index -1; step 0 can't start below either, as
  // the next step is at least 1.
  if (step >= 1 && entry.tokens.size() >= step) return Answer(entry, step);

  Running& running = Step();
  const bool fresh = entry.tokens.empty() && entry.state == 0;
  // With two tokens and state "C", only step 3 can start. After "S" or "E" no further step starts.
  if (running.running || step != entry.tokens.size() + 1 || !(fresh || entry.state == 'C')) return std::nullopt;
  // Only here is the data a target name; the acceptor's first step already brings a token from the
  // peer.
  const bool first = side == Security_Side::kInitiate && entry.tokens.empty();
  if (!first && data.size() > kSecurity_InputBuffer) {
    // Outside input the buffer cannot hold: the negotiation fails.
    EndContext(entry);
    // The empty token makes the failed step count as finished, so that Answer can index it now and
    // on later requests.
    entry.tokens.emplace_back();
    entry.state = 'E';
    return Answer(entry, step);
  }
  running.side = side;
  running.name.assign(name);
  running.handle = entry.handle;
  running.input.clear();
  running.target = GSS_C_NO_NAME;
  running.source = GSS_C_NO_NAME;
  running.output = GSS_C_EMPTY_BUFFER;
  if (first) {
    entry.targetName.assign(data);
    Log_Warning("GSS targetname=%s", entry.targetName.c_str());
  } else {
    running.input.assign(data);
  }
  if (side == Security_Side::kInitiate) {
    OM_uint32 minor = 0;
    gss_buffer_desc target{entry.targetName.size(), entry.targetName.data()};
    const OM_uint32 major = gss.importName(&minor, &target, &running.target);
    // The import runs on the main thread, so its failure is recorded and answered in this call,
    // without a worker or a poll.
    if (GSS_ERROR(major)) {
      Log_Warning("GSS error %d : %d", static_cast<int>(major), static_cast<int>(minor));
      LogStatus(major, GSS_C_GSS_CODE, "major: %.*s");
      LogStatus(minor, GSS_C_MECH_CODE, "minor: %.*s");
      EndContext(entry);
      entry.tokens.emplace_back();
      entry.state = 'E';
      return Answer(entry, step);
    }
  }
  // No worker exists at this point, so the flag can be reset without the mutex; the thread must
  // start last, after its fields are set.
  running.done = false;
  running.running = true;
  running.worker = std::thread(Worker, &running);
  return std::nullopt;
}

// Collects a finished step on the main thread: joins the worker, stores token, handle and state in
// the entry, releases the library's objects and then frees the slot for the next step.
bool Security_Poll() {
  Running& running = Step();
  if (!running.running) return false;
  {
    std::lock_guard<std::mutex> lock(running.mutex);
    if (!running.done) return false;
  }
  running.worker.join();
  Contexts& contexts = Side(running.side);
  auto found = contexts.find(running.name);
  if (found == contexts.end()) found = contexts.emplace(running.name, Context{}).first;
  Context& entry = found->second;
  OM_uint32 minor = 0;
  // Stored whatever the status, since a failed step needs its answer too; the text is copied
  // before the library's buffer is released.
  entry.tokens.push_back(BufferText(running.output));
  gss.releaseBuffer(&minor, &running.output);
  entry.handle = running.handle;
  const OM_uint32 major = running.major;
  // GSS_S_COMPLETE is zero, so a status with supplementary bits does not count as success.
  if (major == GSS_S_COMPLETE) {
    entry.state = 'S';
    Log_Warning("GSS success");
    if (running.side == Security_Side::kAccept) {
      gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
      if (GSS_ERROR(gss.displayName(&minor, running.source, &text))) Error_Raise(3, "platform/security", __LINE__);
      entry.sourceName = BufferText(text);
      gss.releaseBuffer(&minor, &text);
      Log_Warning("GSS Accept source name = %s", entry.sourceName.c_str());
    }
    // After success just the state, the tokens and the source name are needed, so the context is
    // deleted here as well.
    EndContext(entry);
  } else if (GSS_ERROR(major) || !(major & GSS_S_CONTINUE_NEEDED)) {
    // A status of supplementary bits alone cannot be continued either: the negotiation fails.
    entry.state = 'E';
    // Uses the worker's minor status; the local one has been overwritten by releaseBuffer.
    Log_Warning("GSS error %d : %d", static_cast<int>(major), static_cast<int>(running.minor));
    LogStatus(major, GSS_C_GSS_CODE, "major: %.*s");
    LogStatus(running.minor, GSS_C_MECH_CODE, "minor: %.*s");
    EndContext(entry);
  } else {
    // The handle stays open in the entry for the next step.
    entry.state = 'C';
    Log_Warning("GSS continue");
  }
  if (running.source != GSS_C_NO_NAME) gss.releaseName(&minor, &running.source);
  if (running.target != GSS_C_NO_NAME) gss.releaseName(&minor, &running.target);
  running.running = false;
  // Raised after the entry is complete and the slot is free, so a value evaluated again finds the
  // answer and can start the next step.
  Alarm_Signal(-32);
  return true;
}

// Looks on the accepting side only and gives nothing until the state is "S".
std::optional<std::string> Security_GetSourceName(std::string_view name) {
  Contexts& acceptors = Side(Security_Side::kAccept);
  auto found = acceptors.find(name);
  if (found == acceptors.end() || found->second.state != 'S') return std::nullopt;
  return found->second.sourceName;
}

bool Security_IsRunning() { return Step().running; }
