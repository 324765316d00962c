// The link fields' values by contacts store, without records or machines:
// what older texts read as, what a write keeps of other stores' links, and
// how revisions of other stores move on with the entry's own writes.

#include <gtest/gtest.h>

#include "syncengine/contact_links.h"

namespace {

const ContactStoreKey kA{"5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9", 0x0F1E2D3C4B5A6978ull};
const ContactStoreKey kAReset{"5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9", 0x1122334455667789ull};
const ContactStoreKey kB{"0A1B2C3D-4E5F-1A2B-8C9D-0E1F2A3B4C5D", 0x0F1E2D3C4B5A6978ull};
// Handheld A's links written while its library gave no generation.
const ContactStoreKey kANone = kA.WithoutGeneration();

TEST(ContactLinksTest, FieldTextsReadByStore) {
  struct Case {
    const char* text;
    std::optional<uint32_t> a, aReset, b, bare, aNone;
    const char* written;  // Text() after reading
  } const cases[] = {
      {"", {}, {}, {}, {}, {}, "0"},
      {"0", {}, {}, {}, {}, {}, "0"},
      {"12", {}, {}, {}, 12, {}, "12"},
      {"5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9/0F1E2D3C4B5A6978/7", 7, {}, {}, {}, {},
       "5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9/0F1E2D3C4B5A6978/7"},
      // The device id's case does not matter; the generation does.
      {"5e1d0c4b-3a29-4817-9605-f4e3d2c1b0a9/0f1e2d3c4b5a6978/7", 7, {}, {}, {}, {},
       "5e1d0c4b-3a29-4817-9605-f4e3d2c1b0a9/0F1E2D3C4B5A6978/7"},
      {"12;5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9/1122334455667789/1; 0A1B2C3D-4E5F-1A2B-8C9D-0E1F2A3B4C5D/0F1E2D3C4B5A6978/3",
       {}, 1, 3, 12, {},
       "12;5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9/1122334455667789/1;0A1B2C3D-4E5F-1A2B-8C9D-0E1F2A3B4C5D/0F1E2D3C4B5A6978/3"},
      // Written without a generation; generation 0 names no store and is
      // never written.
      {"5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9//7", {}, {}, {}, {}, 7, "5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9//7"},
      {"5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9/0000000000000000/7", {}, {}, {}, {}, 7,
       "5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9//7"},
      // What this build cannot read is no link, and it is kept as it stands.
      {"x/1/2;DEV/0F1E2D3C4B5A6978/99999999999;-4;/7;//7", {}, {}, {}, {}, {},
       "x/1/2;DEV/0F1E2D3C4B5A6978/99999999999;-4;/7;//7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ContactLinks links = ContactLinks::Parse(c.text);
    EXPECT_EQ(links.Of(kA), c.a);
    EXPECT_EQ(links.Of(kAReset), c.aReset);
    EXPECT_EQ(links.Of(kB), c.b);
    EXPECT_EQ(links.Bare(), c.bare);
    EXPECT_EQ(links.Of(kANone), c.aNone);
    EXPECT_EQ(links.Text(), c.written);
  }
  // A value of another store of the same handheld shows that it had one
  // before; bare values, values without a generation and another handheld's
  // do not.
  EXPECT_TRUE(ContactLinks::Parse("12;" + kAReset.Text() + "/1").NamesAnotherStoreOf(kA));
  EXPECT_FALSE(ContactLinks::Parse(kA.Text() + "/1;12;" + kANone.Text() + "/3;" + kB.Text() + "/4").NamesAnotherStoreOf(kA));
}

TEST(ContactLinksTest, AWriteForOneStoreKeepsTheOthersLinks) {
  ContactLinks links = ContactLinks::Parse("12;" + kB.Text() + "/3");
  links.Set(kA, 1);
  links.Set(kA, 2);
  EXPECT_EQ(links.Text(), "12;" + kB.Text() + "/3;" + kA.Text() + "/2");
  EXPECT_FALSE(links.Remove(kAReset));
  EXPECT_TRUE(links.RemoveBare());
  EXPECT_EQ(links.Text(), kB.Text() + "/3;" + kA.Text() + "/2");
  EXPECT_TRUE(links.Remove(kA));
  EXPECT_EQ(links.Text(), kB.Text() + "/3");
  EXPECT_TRUE(links.Remove(kB));
  EXPECT_EQ(links.Text(), "0");

  // An unlink of one handheld takes every store it had (and its links
  // without a generation), and the bare link (which may be its own), and
  // nothing of another handheld.
  links = ContactLinks::Parse("12;" + kA.Text() + "/1;" + kAReset.Text() + "/1;" + kANone.Text() + "/4;" + kB.Text() +
                              "/3");
  EXPECT_TRUE(links.RemoveHandheld(kA.m_strDeviceId));
  EXPECT_EQ(links.Text(), kB.Text() + "/3");
  EXPECT_FALSE(links.RemoveHandheld(kA.m_strDeviceId));
}

TEST(ContactLinksTest, RevisionsInStepMoveOnWithTheEntrysOwnWrites) {
  // Read at modification count 20: B and the bare revision were in step
  // (20, or above it), the reset store's was not (it awaits a change).
  ContactLinks revisions =
      ContactLinks::Parse("20;" + kB.Text() + "/21;" + kAReset.Text() + "/15;" + kA.Text() + "/20");
  revisions.Set(kA, 23);
  revisions.MoveOn(kA, 20, 23);
  EXPECT_EQ(revisions.Text(), "23;" + kB.Text() + "/23;" + kAReset.Text() + "/15;" + kA.Text() + "/23");
}

}  // namespace
