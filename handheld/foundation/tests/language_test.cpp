/*
 * Checks that a language library loaded from the handheld's Windows folder takes over string
 * lookup, with the program's own strings as fallback. It also checks that freeing the library, or
 * failing to load another one, returns lookup to the program.
 */
#include "pdafoundation/language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "handheld_machine.h"
#include "platform/resources.h"
#include "platform/testing/programs.h"

namespace fs = std::filesystem;

namespace {

class LanguageLibrary : public HandheldMachineTest {
 protected:
  void SetUp() override {
    HandheldMachineTest::SetUp();
    // The folder must exist on the host before InstallDemoBundle can copy into it.
    fs::create_directories(Host("Windows"));
  }
  void TearDown() override {
    // Freeing here keeps a library loaded by one test from answering strings in the next.
    PdaFreeLanguageDll();
    HandheldMachineTest::TearDown();
  }
  // Puts the platform's demonstration bundle on the handheld as the
  // library "\Windows\pdalangUS.dll" (its built name ends in ".rcc").
  void InstallDemoBundle() {
    fs::copy_file(platform::testing::BinDir() + "/kvdemoUS.rcc", Host("Windows/pdalangUS.rcc"));
  }
};

TEST_F(LanguageLibrary, StringsComeFromTheLibraryThenFromTheProgram) {
  EXPECT_EQ(PdaLoadString(128), u"Program title");
  InstallDemoBundle();
  platform::HMODULE module = PdaLoadLanguageDll(u"\\Windows\\pdalangUS.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(PdaGetResourceHandle(), module);
  EXPECT_EQ(platform::GetResourceModule(), module);
  EXPECT_EQ(PdaLoadString(128), u"Kestrovane Demo (US)");
  EXPECT_EQ(PdaLoadString(9), u"Only in the program");  // missing from the library
  // An id found in neither the library nor the program gives empty text.
  EXPECT_EQ(PdaLoadString(4242), u"");
  EXPECT_EQ(PdaFreeLanguageDll(), 1);
  EXPECT_EQ(PdaGetResourceHandle(), platform::ProgramModule());
  EXPECT_EQ(PdaLoadString(128), u"Program title");
}

TEST_F(LanguageLibrary, MissingOrDamagedLibraryGivesNullAndFreesTheOldOne) {
  InstallDemoBundle();
  ASSERT_NE(PdaLoadLanguageDll(u"\\Windows\\pdalangUS.dll"), nullptr);
  // Loading a missing library returns null and also drops the library loaded before, as the next
  // two checks show.
  EXPECT_EQ(PdaLoadLanguageDll(u"\\Windows\\pdalangDE.dll"), nullptr);
  EXPECT_EQ(PdaGetResourceHandle(), platform::ProgramModule());
  EXPECT_EQ(PdaLoadString(128), u"Program title");
  std::ofstream(Host("Windows/pdalangFR.rcc"), std::ios::binary) << "not a bundle";
  EXPECT_EQ(PdaLoadLanguageDll(u"\\Windows\\pdalangFR.dll"), nullptr);
  EXPECT_EQ(PdaLoadString(128), u"Program title");
}

}  // namespace
