/*
 * Answers the engine's questions without a person. Each question's answer and reason come from the
 * kUnattendedAnswers table, looked up by UnattendedAnswerOf, and note logs every answer through
 * m_log. Yes/no questions and notices take the table's answer as it stands. Record confirmations
 * and contact conflicts build their answer here and use the table row only for the log lines.
 */
#include "syncengine/engine_questions.h"

#include <algorithm>
#include <cstdlib>

const UnattendedAnswerRow& UnattendedAnswerOf(EngineQuestion question) {
  for (const UnattendedAnswerRow& row : kUnattendedAnswers) {
    if (row.question == question) return row;
  }
  // Every question has its row; a question without one is a build error to
  // be caught by the tests, never an answer made up here.
  std::abort();
}

// Writes nothing when no log callback is set. Otherwise it writes two lines: the answer with the
// row's name (and the text, when there is one), then the row's reason.
void CUnattendedQuestions::note(const UnattendedAnswerRow& row, const std::string& answer, const std::string& text) {
  if (!m_log) return;
  std::string line = "Answered without a user (" + answer + "): " + row.name;
  if (!text.empty()) line += ": " + text;
  m_log(line);
  m_log(std::string("    because ") + row.reason);
}

namespace {

// A question's text on one line.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

bool CUnattendedQuestions::AskYesNo(EngineQuestion question, const std::string& text) {
  const UnattendedAnswerRow& row = UnattendedAnswerOf(question);
  const bool yes = row.answer == UnattendedAnswer::Yes;
  note(row, yes ? "Yes" : "No", oneLine(text));
  return yes;
}

void CUnattendedQuestions::Inform(EngineQuestion notice, const std::string& text) {
  note(UnattendedAnswerOf(notice), "OK", oneLine(text));
}

ConfirmAnswer CUnattendedQuestions::ConfirmRecords(const ConfirmRequest& request) {
  // For deletions, each handheld record that the request also lists as declined is left out; e.g.
  // 5 handheld records with 2 of them declined log "3 from the handheld, 2 left for a person".
  if (request.m_nMode == CONFLICTS_DELETIONS) {
    const UnattendedAnswerRow& row = UnattendedAnswerOf(EngineQuestion::ConfirmDeletions);
    ConfirmAnswer answer;
    for (const CContactNode* node : request.m_device) {
      if (std::find(request.m_declined.begin(), request.m_declined.end(), node) != request.m_declined.end()) {
        answer.m_leftOut.push_back(node);
      }
    }
    note(row, "OK",
         std::to_string(request.m_device.size() - answer.m_leftOut.size()) + " from the handheld, " +
             std::to_string(answer.m_leftOut.size()) + " left for a person");
    return answer;
  }
  const UnattendedAnswerRow& row = UnattendedAnswerOf(EngineQuestion::ConfirmAdditions);
  note(row, "OK",
       std::to_string(request.m_groupware.size()) + " to the handheld, " + std::to_string(request.m_device.size()) +
           " to pdaclient");
  return ConfirmAnswer{};
}

ConflictAnswer CUnattendedQuestions::ResolveConflict(const ConflictPrompt& prompt) {
  const UnattendedAnswerRow& row = UnattendedAnswerOf(EngineQuestion::ContactConflict);
  ConflictAnswer answer;
  answer.m_nResult = RECORD_LIST_APPLY;
  answer.m_nChoice = CHOICE_COPY;
  answer.m_fields = prompt.m_fields;
  // Where the groupware side did not change, every field takes the handheld's column; otherwise
  // the prompt's own preset choices stand.
  if (!prompt.m_bGroupwareChanged) {
    for (ConflictField& field : answer.m_fields) field.m_nChosen = COLUMN_DEVICE;
  }
  note(row, prompt.m_bGroupwareChanged ? "preset choices" : "the handheld's values", prompt.m_strDisplayName);
  return answer;
}
