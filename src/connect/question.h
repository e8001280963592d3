// connect/question.h - a question endpoint paired with the endpoint of its answers.
//
// Questionable_Asking is the writable N + "-QUESTION" and the readable
// N + "-ANSWER" of one asking object (an imported column, bag or method).
// Questions carry no number of their own: each answer names in its payload
// what it answers, and the owner matches it against what it asked. The
// owner writes a question twice: once, connection-free, when it queues it,
// and again in the connection's compressed form whenever the engine puts it
// on the wire. The runtime never answers a server's questions, so there is
// no answering counterpart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "connect/communic.h"

class Questionable_Asking : public Communicable_Writable, public Communicable_Readable {
 public:
  explicit Questionable_Asking(std::string_view baseName);
  ~Questionable_Asking() override = default;

  const std::string& QuestionName() const { return Communicable_Writable::Name(); }
  const std::string& AnswerName() const { return Communicable_Readable::Name(); }

  // Queues a question with its connection-free payload (taken: the token is
  // left empty) to the server, backend 0.
  void Ask(WriteToken& payload, uint32_t server);

  // The question's wire payload: the owner's body; the endpoint-compression
  // flag is not passed on.
  void WritePayload(Readable& stored, Compressable_Context* context, bool compressEndpoints,
                    Writable& out) final;
  // An answer: the owner reads it between the dependency graph's message
  // hooks; it is always handled and never answered.
  Communicable_ReadResult Read(Compressable_Context* context, bool compressEndpoints, Readable& payload,
                               bool readOnly, Communicable_AnswerContext& answer) final;

 protected:
  // Reads the stored payload and writes the wire payload.
  virtual void WriteQuestionBody(Readable& stored, Compressable_Context* context,
                                 Writable& out) = 0;
  // Consumes the whole answer, fails the stream on malformed input and
  // changes nothing when `readOnly` is set.
  virtual void ReadAnswer(Compressable_Context* context, Readable& payload, bool readOnly) = 0;
};
