// The table of unattended answers: every question the engine asks has one
// answer with its reason, and the answers a run nobody watches gives.

#include <gtest/gtest.h>

#include <set>

#include "syncengine/engine_questions.h"

namespace {

constexpr EngineQuestion kEveryQuestion[] = {
    EngineQuestion::MailSizeLimit,    EngineQuestion::ContactsSizeLimit, EngineQuestion::UnlinkContacts,
    EngineQuestion::MailboxOwner,     EngineQuestion::ConfirmAdditions,  EngineQuestion::ContactConflict,
    EngineQuestion::MailboxNotSetUp,  EngineQuestion::NoLanguageLibrary, EngineQuestion::ConfirmDeletions,
};

TEST(EngineQuestionsTest, EveryQuestionHasOneUnattendedAnswerWithItsReason) {
  std::set<EngineQuestion> seen;
  for (const UnattendedAnswerRow& row : kUnattendedAnswers) {
    EXPECT_TRUE(seen.insert(row.question).second) << row.name << " has two rows";
    EXPECT_NE(std::string(row.reason), "") << row.name;
  }
  for (const EngineQuestion question : kEveryQuestion) EXPECT_EQ(seen.count(question), 1u);
  EXPECT_EQ(seen.size(), std::size(kEveryQuestion));
}

TEST(EngineQuestionsTest, ARunNobodyWatchesGoesOnAndKeepsWhatOnlyTheHandheldChanged) {
  std::vector<std::string> log;
  CUnattendedQuestions questions([&](const std::string& line) { log.push_back(line); });
  EXPECT_TRUE(questions.AskYesNo(EngineQuestion::MailSizeLimit, "More items\nthan the limit"));
  EXPECT_TRUE(questions.AskYesNo(EngineQuestion::ContactsSizeLimit, "More entries"));
  EXPECT_TRUE(questions.AskYesNo(EngineQuestion::UnlinkContacts, "Unlink?"));
  EXPECT_FALSE(questions.AskYesNo(EngineQuestion::MailboxOwner, "Another account's mailbox"));
  const size_t beforeNotice = log.size();
  questions.Inform(EngineQuestion::MailboxNotSetUp, "Not set up.\nStart the client once.");
  ASSERT_EQ(log.size(), beforeNotice + 2);
  EXPECT_EQ(log[beforeNotice], "Answered without a user (OK): handheld mailbox not set up: Not set up. Start the client once.");
  const ConfirmAnswer confirm = questions.ConfirmRecords(ConfirmRequest{});
  EXPECT_TRUE(confirm.m_bAccepted);
  EXPECT_TRUE(confirm.m_leftOut.empty());
  // Each answer is logged with its reason, the question on one line.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "Answered without a user (Yes): mail size limit: More items than the limit");
  EXPECT_EQ(log[1].rfind("    because nobody is there to be warned", 0), 0u) << log[1];

  // The deletions: every one the dialog would confirm, but a deletion a
  // person declined at an earlier docking waits for a person. (The rows are
  // only told apart by their addresses here.)
  const int rows[3] = {};
  const auto row = [&](int i) { return reinterpret_cast<const CContactNode*>(&rows[i]); };
  ConfirmRequest deletions;
  deletions.m_nMode = CONFLICTS_DELETIONS;
  deletions.m_device = {row(0), row(1), row(2)};
  deletions.m_declined = {row(1)};
  log.clear();
  const ConfirmAnswer deleted = questions.ConfirmRecords(deletions);
  EXPECT_TRUE(deleted.m_bAccepted);
  EXPECT_EQ(deleted.m_leftOut, std::vector<const CContactNode*>{row(1)});
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "Answered without a user (OK): contacts to delete: 2 from the handheld, 1 left for a person");
  EXPECT_NE(log[1].find("a deletion a person cancelled or left out at an earlier docking waits for a person"),
            std::string::npos)
      << log[1];

  ConflictPrompt prompt;
  prompt.m_fields = {{7, "555-0100", "555-0199", COLUMN_GROUPWARE}, {5, "", "Dr.", COLUMN_DEVICE}};
  struct Case {
    bool groupwareChanged;
    int32_t phone, title;  // the columns answered
  } const cases[] = {
      {false, COLUMN_DEVICE, COLUMN_DEVICE},    // only the handheld changed: its values
      {true, COLUMN_GROUPWARE, COLUMN_DEVICE},  // both may have: the preset columns
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.groupwareChanged);
    prompt.m_bGroupwareChanged = c.groupwareChanged;
    const ConflictAnswer answer = questions.ResolveConflict(prompt);
    EXPECT_EQ(answer.m_nResult, RECORD_LIST_APPLY);
    EXPECT_EQ(answer.m_nChoice, CHOICE_COPY);
    ASSERT_EQ(answer.m_fields.size(), 2u);
    EXPECT_EQ(answer.m_fields[0].m_nChosen, c.phone);
    EXPECT_EQ(answer.m_fields[1].m_nChosen, c.title);
  }
}

}  // namespace
