#include "deskfoundation/language.h"

#include <gtest/gtest.h>

#include "deskfoundation/registry_helpers.h"
#include "test_machine.h"

namespace {

// The test program's folder holds the bundle DESKFOUNDATION_TESTUS (built
// from the demo program's US texts) and no other language.
const std::string kEnvironment = "Software\\Zelvo\\pdaclient\\Kestrovane\\Environment";
const std::string kStem = "deskfoundation_test";

class InterfaceLanguage : public DesktopMachineTest {
 protected:
  void TearDown() override {
    FreeLanguageDll();
    DesktopMachineTest::TearDown();
  }
  std::string Stored() {
    return RegReadString(kEnvironment, "Interface Language", 0, platform::HKEY_CURRENT_USER);
  }
};

TEST_F(InterfaceLanguage, CodesLoadTheirLibraryOrFallBackToUs) {
  struct Case {
    const char* stored;     // null: no value
    bool showsMissingText;  // text 1100 for a missing library of another language
  } const cases[] = {
      {nullptr, false}, {"us", false}, {"US", false},
      {"DE", true},                    // a language without a library
      {"..\\..\\x", false},            // not a language code: counts as missing
      {"ENGL", false},
  };
  for (const Case& c : cases) {
    ShownBoxes().clear();
    if (c.stored != nullptr) RegWriteString(kEnvironment, "Interface Language", c.stored, platform::HKEY_CURRENT_USER);
    const platform::HMODULE module = LoadInterfaceLanguage(kStem, kEnvironment);
    ASSERT_NE(module, nullptr) << (c.stored ? c.stored : "(none)");
    EXPECT_EQ(GetResourceModule(), module);
    EXPECT_EQ(LoadAppString(128), "Kestrovane Demo (US)");
    EXPECT_EQ(Stored(), "US");
    if (c.showsMissingText) {
      ASSERT_EQ(ShownBoxes().size(), 1u);
      EXPECT_EQ(ShownBoxes()[0].text, "\n\nDESKFOUNDATION_TESTDE.DLL");  // this program has no text 1100
    } else {
      EXPECT_TRUE(ShownBoxes().empty()) << ShownBoxes()[0].text;
    }
    FreeLanguageDll();
    EXPECT_NE(GetResourceModule(), module);
    EXPECT_EQ(LoadAppString(128), "");
  }
}

TEST_F(InterfaceLanguage, MissingLibraryIsReportedWhileMessagesAreEnabled) {
  EXPECT_EQ(LoadInterfaceLanguage("nothing", kEnvironment), nullptr);
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text.rfind("Error: Interface Language DLL not found.\n\n\"", 0), 0u);
  EXPECT_NE(ShownBoxes()[0].text.find("NOTHINGUS.DLL\""), std::string::npos);
  SetMessagesEnabled(0);
  EXPECT_EQ(LoadLanguageDll("C:\\NOTHINGUS.DLL"), nullptr);
  SetMessagesEnabled(1);
  EXPECT_EQ(ShownBoxes().size(), 1u);
}

}  // namespace
