// The handheld's configuration service: a provisioning document can only
// confirm the remote-call grants that an installation made.

#include "platform/provisioning.h"

#include <gtest/gtest.h>

#include "platform/docking.h"
#include "platform/file.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/testing/machines.h"

namespace platform {
namespace {

// Builds one Metabase characteristic with both parms; the defaults are the values the accepted
// documents carry, and cases pass other values to reach the access-range and number checks.
std::u16string entry(const std::u16string& type, const std::u16string& access = u"3",
                     const std::u16string& role = u"152") {
  return u"<characteristic type=\"" + type + u"\"><parm name=\"rw-access\" value=\"" + access +
         u"\"/><parm name=\"access-role\" value=\"" + role + u"\"/></characteristic>";
}

// Wraps the entries in the provisioning root and its Metabase characteristic; with no entries this
// yields the "empty metabase" case, which is rejected.
std::u16string document(const std::u16string& entries) {
  return u"<wap-provisioningdoc><characteristic type=\"Metabase\">" + entries +
         u"</characteristic></wap-provisioningdoc>";
}

class ProvisioningTest : public testing::TempMachines {
 protected:
  void SetUp() override {
    TempMachines::SetUp();
    // If the base fixture's SetUp failed, the machine and device tree are not usable, so the
    // handheld setup is skipped.
    if (HasFatalFailure()) return;
    // Kept so that TearDown can restore the process's machine after this fixture switches it to
    // the handheld.
    m_machine = ProcessMachine();
    SetProcessMachine(Machine::Handheld);
    // An installation that put two libraries into \Windows and registered
    // them, and a third library that lies there unregistered.
    for (const char* name : {"contactbridge.dll", "devicemanager.dll", "other.dll"}) {
      // All three libraries exist on the device, but only two of them are registered below.
      writeHost(m_device + "/Windows/" + name, "library");
    }
    ASSERT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, docking::kRemoteCallKey, u"contactbridge", 1), 0);
    ASSERT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, docking::kRemoteCallKey, u"devicemanager", 1), 0);
    // Registered with no library behind it, so the cases can show that a grant needs both the
    // registration and the file.
    ASSERT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, docking::kRemoteCallKey, u"missing", 1), 0);
  }
  void TearDown() override {
    SetProcessMachine(m_machine);
    TempMachines::TearDown();
  }
  // The registered stems, to see that nothing was added.
  std::vector<std::u16string> registered() {
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    // If the key cannot be opened, the list is empty, and the count checks against 3 fail.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, docking::kRemoteCallKey, 0, KEY_READ, &key) != 0) return names;
    for (DWORD i = 0;; ++i) {
      char16_t name[256];
      // This is in/out: the call takes the buffer size and sets it to the name's length, so
      // emplace_back takes the name without relying on its terminator.
      DWORD length = 256;
      // A nonzero return ends the walk, whether the values have run out or the call failed.
      if (RegEnumValue(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != 0) break;
      names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
  }
  Machine m_machine = Machine::Desktop;
};

TEST_F(ProvisioningTest, TheClientsDocumentConfirmsTheInstalledGrants) {
  const std::u16string doc = document(entry(u"RAPI\\Windows\\contactbridge.dll*") +
                                      entry(u"RAPI\\Windows\\devicemanager.dll*"));
  std::u16string result;
  EXPECT_EQ(DMProcessConfigXML(doc, CFGFLAG_PROCESS, &result), S_OK);
  // On success the result echoes the document unchanged.
  EXPECT_EQ(result, doc);
  // Still the three values from SetUp, so confirming the grants registered nothing new.
  EXPECT_EQ(registered().size(), 3u);
}

// In "one bad among good", one rejected entry fails the whole document, and the registry count
// shows the good entry was not applied on its own.
TEST_F(ProvisioningTest, NothingElseIsGrantedOrChanged) {
  struct Case {
    const char* what;
    std::u16string doc;
    DWORD flags;
    HRESULT expected;
  } cases[] = {
      {"unregistered library", document(entry(u"RAPI\\Windows\\other.dll*")), CFGFLAG_PROCESS, E_ACCESSDENIED},
      {"registered, not installed", document(entry(u"RAPI\\Windows\\missing.dll*")), CFGFLAG_PROCESS, E_ACCESSDENIED},
      {"one bad among good",
       document(entry(u"RAPI\\Windows\\contactbridge.dll*") + entry(u"RAPI\\Windows\\other.dll*")), CFGFLAG_PROCESS,
       E_ACCESSDENIED},
      {"path outside \\Windows", document(entry(u"RAPI\\Temp\\contactbridge.dll*")), CFGFLAG_PROCESS, E_INVALIDARG},
      {"path climbing out", document(entry(u"RAPI\\Windows\\..\\x.dll*")), CFGFLAG_PROCESS, E_INVALIDARG},
      {"no star", document(entry(u"RAPI\\Windows\\contactbridge.dll")), CFGFLAG_PROCESS, E_INVALIDARG},
      {"access out of range", document(entry(u"RAPI\\Windows\\contactbridge.dll*", u"4")), CFGFLAG_PROCESS,
       E_INVALIDARG},
      {"role not a number", document(entry(u"RAPI\\Windows\\contactbridge.dll*", u"3", u"x")), CFGFLAG_PROCESS,
       E_INVALIDARG},
      {"parm missing",
       document(u"<characteristic type=\"RAPI\\Windows\\contactbridge.dll*\"><parm name=\"rw-access\" "
                u"value=\"3\"/></characteristic>"),
       CFGFLAG_PROCESS, E_INVALIDARG},
      {"other characteristic",
       u"<wap-provisioningdoc><characteristic type=\"Registry\"/></wap-provisioningdoc>", CFGFLAG_PROCESS,
       E_INVALIDARG},
      {"malformed", u"<wap-provisioningdoc><characteristic", CFGFLAG_PROCESS, E_INVALIDARG},
      {"entity", u"<!DOCTYPE x [<!ENTITY e \"a\">]><wap-provisioningdoc>&e;</wap-provisioningdoc>", CFGFLAG_PROCESS,
       E_INVALIDARG},
      {"empty metabase", document(u""), CFGFLAG_PROCESS, E_INVALIDARG},
      {"metadata only", document(entry(u"RAPI\\Windows\\contactbridge.dll*")), CFGFLAG_METADATA, E_INVALIDARG},
      {"oversized", document(entry(u"RAPI\\Windows\\contactbridge.dll*")) + std::u16string(70000, u' '),
       CFGFLAG_PROCESS, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    // Preset to a non-empty value, so the check below proves that each rejected call clears the
    // output.
    std::u16string result = u"stale";
    EXPECT_EQ(DMProcessConfigXML(c.doc, c.flags, &result), c.expected) << c.what;
    EXPECT_TRUE(result.empty()) << c.what;
    // Every rejection leaves exactly the three registrations from SetUp.
    EXPECT_EQ(registered().size(), 3u) << c.what;
  }
}

}  // namespace
}  // namespace platform
