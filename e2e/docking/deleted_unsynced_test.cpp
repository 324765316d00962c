// A mail and a note written on the handheld and deleted there for good before
// any docking carried them, through the real programs (docking_world.h: the
// agent `syncclient /auto` docks, `devicehost serve` is the handheld, the
// handheld client in this process is Jane's hand on it): she writes them,
// deletes each in the mailbox and here and empties the handheld's trash. The
// client keeps the records, deleted for good, for the desktop to carry the
// deletion; nothing was made of them anywhere, so the docking takes them out
// of the handheld's store, reaches nothing in pdaclient and sends nothing, and
// the docking after it no longer meets them.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "docking_world.h"
#include "mailboxdb/item_record.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"

namespace docking {
namespace {

std::string Lines(const std::vector<std::string>& log) {
  std::string text;
  for (const std::string& line : log) text += line + "\n";
  return text;
}

size_t CountLines(const std::vector<std::string>& log, const std::string& text) {
  return static_cast<size_t>(
      std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

TEST(DeletedUnsynced, AMailAndANoteDeletedForGoodOnTheHandheldBeforeAnyDockingLeaveItsStoreAtTheNext) {
  World world{WorldOptions{}};
  ASSERT_TRUE(world.Error().empty()) << world.Error();
  DockingResult first = world.Dock(DockingFaults{});
  ASSERT_TRUE(first.reportedSuccess) << first.Summary() << "\n" << Lines(first.log);

  const std::vector<std::string> subjects = {"Written, then deleted", "Noted, then deleted"};
  std::string error;
  ASSERT_TRUE(world.WithClient([&](CClientApp& app, std::string& err) {
    std::string how;
    if (!world.Compose(app, ID_NEW_MAIL, "", "bob@example.org", subjects[0], "Dear Bob", 0, err) ||
        !world.Compose(app, ID_NEW_POSTED_NOTE, "", "", subjects[1], "Milk, bread", 0, err)) {
      return false;
    }
    for (const std::string& subject : subjects) {
      AnswerDeleteInTheMailboxAndHere();
      if (!world.ItemCommand(app, subject, ID_ITEM_DELETE, how, err)) return false;
    }
    return world.EmptyTrash(app, err);
  }, error)) << error;
  const auto recordsOf = [&](const ObservedHandheld& handheld, const std::string& subject) {
    std::vector<HandheldRecord> found;
    std::copy_if(handheld.records.begin(), handheld.records.end(), std::back_inserter(found),
                 [&](const HandheldRecord& r) { return r.subject == subject; });
    return found;
  };
  // The client keeps each record, deleted for good, under its local id.
  const ObservedHandheld before = world.ReadHandheld();
  for (const std::string& subject : subjects) {
    const std::vector<HandheldRecord> records = recordsOf(before, subject);
    ASSERT_EQ(records.size(), 1u) << subject;
    EXPECT_NE(records[0].status & ITEM_STATUS_DELETED_ON_HANDHELD, 0u) << subject;
    EXPECT_EQ(records[0].itemId.rfind("ZV", 0), 0u) << subject << ": " << records[0].itemId;
  }

  const DockingResult docking = world.Dock(DockingFaults{});
  EXPECT_TRUE(docking.reportedSuccess) << docking.Summary() << "\n" << Lines(docking.log);
  EXPECT_EQ(CountLines(docking.log, "Never synchronized: no item of pdaclient and no line of the desktop's journals "
                                    "names it; the record deleted on the handheld goes"),
            2u)
      << Lines(docking.log);
  const ObservedHandheld after = world.ReadHandheld();
  EXPECT_TRUE(after.setProblems.empty());
  const ObservedPostOffice po = world.ReadPostOffice();
  for (const std::string& subject : subjects) {
    EXPECT_TRUE(recordsOf(after, subject).empty()) << subject;
    EXPECT_TRUE(std::none_of(po.jane.begin(), po.jane.end(), [&](const PoItem& item) { return item.subject == subject; }))
        << subject;
    EXPECT_EQ(std::count(po.bobLive.begin(), po.bobLive.end(), subject), 0) << subject;
  }

  // The next docking meets neither again.
  const DockingResult again = world.Dock(DockingFaults{});
  EXPECT_TRUE(again.reportedSuccess) << again.Summary() << "\n" << Lines(again.log);
  EXPECT_EQ(CountLines(again.log, "then deleted"), 0u) << Lines(again.log);
}

}  // namespace
}  // namespace docking
