// connect/question.cpp - the question and answer endpoints of an asking object.
#include "connect/question.h"

#include "events/depend.h"

// Sends an owner's questions through one endpoint and takes in their answers through another, with
// the owner's WriteQuestionBody and ReadAnswer doing the payload work.
Questionable_Asking::Questionable_Asking(std::string_view baseName)
    : Communicable_Writable(std::string(baseName) + "-QUESTION"),
      Communicable_Readable(std::string(baseName) + "-ANSWER") {}

void Questionable_Asking::Ask(WriteToken& payload, uint32_t server) {
  Communicable_Writable_Send(*this, payload, kCommunicable_Question, server, 0);
}

void Questionable_Asking::WritePayload(Readable& stored, Compressable_Context* context, bool,
                                       Writable& out) {
  WriteQuestionBody(stored, context, out);
}

Communicable_ReadResult Questionable_Asking::Read(Compressable_Context* context, bool, Readable& payload,
                                                  bool readOnly, Communicable_AnswerContext&) {
  // Enter and leave must stay paired around ReadAnswer, under the answer endpoint's name.
  Depend_EnterMessage(AnswerName().c_str());
  ReadAnswer(context, payload, readOnly);
  Depend_LeaveMessage();
  Communicable_ReadResult result;
  // Set even when ReadAnswer failed the stream, so malformed input shows only in the payload's
  // state.
  result.handled = true;
  return result;
}
