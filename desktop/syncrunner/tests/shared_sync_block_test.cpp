/*
 * Several views in one process check the block. The tests cover number taking and the live count,
 * the byte layout of the stop and run words and the step text, the refusal once every number is
 * taken, and a new zeroed block once the last view has gone.
 */
#include "syncrunner/shared_sync_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/machines.h"

namespace {

class SharedSyncBlockTest : public platform::testing::TempMachines {
 protected:
  static uint32_t wordAt(const SharedSyncView& view, size_t offset) {
    uint32_t word = 0;
    // Reading by raw offset checks the layout independently of the struct's member names.
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(view.Block()) + offset, sizeof word);
    return word;
  }
  // The range is half-open, from `from` up to but not including `to`.
  static bool allZero(const SharedSyncView& view, size_t from, size_t to) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(view.Block());
    for (size_t i = from; i < to; ++i) {
      if (bytes[i] != 0) return false;
    }
    return true;
  }
};

TEST_F(SharedSyncBlockTest, FrontEndsTakeNumbersAndTheirWordsLieWhereTheLayoutSays) {
  SharedSyncView first;
  ASSERT_EQ(first.Create(), 1);
  EXPECT_EQ(first.GetInstanceCount(), 1);
  // The check starts at byte 1 because byte 0 holds the count.
  EXPECT_TRUE(allZero(first, 1, sizeof(SharedSyncBlock))) << "a new block is zero";

  SharedSyncView second;
  ASSERT_EQ(second.Create(), 2);
  EXPECT_EQ(first.GetInstanceCount(), 2);

  // A worker's view sees the same block and changes no count.
  SharedSyncView worker;
  ASSERT_TRUE(worker.Open());
  EXPECT_EQ(worker.GetInstance(), 0);
  EXPECT_EQ(worker.GetInstanceCount(), 2);

  second.SetStopFlag(2, 1);
  // Stop flags start at offset 4, so instance 2's flag lies at 4 + 4·2 = 12.
  EXPECT_EQ(wordAt(first, 4 + 4 * 2), 1u);
  EXPECT_EQ(worker.GetStopFlag(2), 1u);
  EXPECT_EQ(worker.GetStopFlag(1), 0u) << "instance 1's job goes on";
  first.Block()->runWords[30] = 5;
  // Run words start at 128, so entry 30 lies at 128 + 4·30 = 248.
  EXPECT_EQ(wordAt(first, 128 + 4 * 30), 5u);
  EXPECT_EQ(second.GetRunWord(30), 5u);

  second.ClearRun(2);
  first.ClearRun(30);
  EXPECT_EQ(worker.GetStopFlag(2), 0u);
  EXPECT_EQ(worker.GetRunWord(30), 0u);

  // Numbers outside 1..30 are neither read nor written.
  for (const int outside : {-1, 0, 31, 1000}) {
    worker.SetStopFlag(outside, 9);
    EXPECT_EQ(worker.GetStopFlag(outside), 0u);
  }
  // Bytes 4..252 cover both word arrays, so this shows that none of the out-of-range writes landed
  // anywhere.
  EXPECT_TRUE(allZero(first, 4, 252));

  worker.SetStepText("Copying files");
  // The step text starts at offset 252, right after the last run word.
  EXPECT_STREQ(reinterpret_cast<const char*>(first.Block()) + 252, "Copying files");
}

TEST_F(SharedSyncBlockTest, StepTextIsCutToItsFieldAndAnEmptyTextChangesNothing) {
  SharedSyncView view;
  ASSERT_EQ(view.Create(), 1);
  // The 1023 characters fill the field except for its terminator.
  const std::string exact(1023, 'a');
  const struct {
    std::string text;
    std::string stored;
  } cases[] = {
      {exact, exact},
      {std::string(1500, 'b'), std::string(1023, 'b')},
      {"", std::string(1023, 'b')},                               // left as it was
      {std::string(1022, 'c') + "\xC3\xA9", std::string(1022, 'c')},  // not cut inside a character
      {"short", "short"},                                         // the rest of the field is zero again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    view.SetStepText(c.text);
    EXPECT_EQ(view.GetStepText(), c.stored);
    // The step text is the block's last field, so every byte after the stored text up to the
    // block's end must be zero.
    EXPECT_TRUE(allZero(view, 252 + c.stored.size(), sizeof(SharedSyncBlock)));
  }
}

TEST_F(SharedSyncBlockTest, TheLowestFreeNumberIsTakenAndTheCountFollowsTheLiving) {
  std::vector<std::unique_ptr<SharedSyncView>> views;
  for (int n = 1; n <= 3; ++n) {
    views.push_back(std::make_unique<SharedSyncView>());
    ASSERT_EQ(views.back()->Create(), n);
  }
  views[1]->Release();  // number 2 ends first
  EXPECT_EQ(views[0]->GetInstanceCount(), 2);
  SharedSyncView next;
  // Number 2 was given back, so it is the lowest free number again.
  EXPECT_EQ(next.Create(), 2) << "a number still in use is never given out again";
  EXPECT_EQ(next.GetInstanceCount(), 3);
}

TEST_F(SharedSyncBlockTest, AThirtyFirstFrontEndIsRefused) {
  std::vector<std::unique_ptr<SharedSyncView>> views;
  for (int n = 1; n <= SHARED_SYNC_MAX_INSTANCES; ++n) {
    views.push_back(std::make_unique<SharedSyncView>());
    ASSERT_EQ(views.back()->Create(), n);
  }
  EXPECT_EQ(views[0]->GetInstanceCount(), 30);

  SharedSyncView extra;
  std::string error;
  // The thirty-first Create fails with 0 and an error text that begins "Error: " and names the
  // limit of 30.
  EXPECT_EQ(extra.Create(&error), 0);
  EXPECT_FALSE(extra.IsMapped());
  EXPECT_EQ(error.rfind("Error: ", 0), 0u) << error;
  EXPECT_NE(error.find("30"), std::string::npos) << error;
  // On the unmapped view this must write nothing into the others' block.
  extra.SetStepText("nothing to write into");
  EXPECT_EQ(views[0]->GetInstanceCount(), 30);
  EXPECT_TRUE(views[0]->GetStepText().empty());
}

TEST_F(SharedSyncBlockTest, AfterEveryoneHasGoneTheNextFrontEndFindsItNew) {
  {
    SharedSyncView view;
    ASSERT_EQ(view.Create(), 1);
    view.SetStopFlag(1, 1);
    view.SetStepText("left behind");
  }
  SharedSyncView worker;
  // Once the last holder has gone, the block no longer exists to be opened.
  EXPECT_FALSE(worker.Open()) << "no front end holds the block";

  SharedSyncView view;
  ASSERT_EQ(view.Create(), 1);
  EXPECT_EQ(view.GetInstanceCount(), 1);
  // The stop flag and step text left behind earlier are gone: the block was created anew.
  EXPECT_TRUE(allZero(view, 1, sizeof(SharedSyncBlock)));

  view.Release();
  view.Release();  // nothing left to release
  EXPECT_FALSE(view.IsMapped());
  EXPECT_EQ(view.GetStopFlag(1), 0u);
}

}  // namespace
