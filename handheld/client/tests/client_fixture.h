#pragma once
// A fresh handheld with the client installed as the system installs it
// ("\Program Files\Varnholt\pdaclient\" holding the program and its
// language library): in-process tests run the application object with this
// test program standing in as the installed program, message boxes answered
// by a hook that records them, and dialogs answered by template hooks.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "handheld_machine.h"
#include "platform/resource_dialog.h"

class CClientApp;
class CMailboxDatabase;

class ClientTest : public HandheldMachineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The client's folder and database folder on the host.
  std::string ClientFolder() const { return m_device + "/Program Files/Varnholt/pdaclient"; }
  std::string DatabaseFolder() const { return ClientFolder() + "/ofuser"; }
  // A database made in the client's database folder as a synchronization
  // leaves it (optionally with changes to its settings), closed again.
  void MakeDatabase(const std::function<void(CMailboxDatabase&)>& change = {});
  // Sets the handheld's OS version in its registry.
  void SetOsVersion(unsigned major, unsigned minor, unsigned build);
  // Starts a new application object; the previous one is ended and gone.
  bool Start(const std::u16string& commandLine = u"");
  void Stop();
  // Where pictures of windows go: $KV_PNG_DIR when set (for a person to look
  // at), else the test's own temporary folder.
  std::string PictureFolder() const;
  // Answers the first-run dialog with a name (the default directory).
  void AnswerFirstRun(const std::string& name);
  // Adds contacts to the handheld's contacts store, as a synchronization
  // leaves them: last name, first name, e-mail address, company (each may
  // be empty).
  struct HandheldContact {
    const char16_t* last;
    const char16_t* first;
    const char16_t* address;
    const char16_t* company = u"";
  };
  static void AddHandheldContacts(const std::vector<HandheldContact>& contacts);

  std::unique_ptr<CClientApp> m_app;
  int m_firstRuns = 0;

 private:
  std::string m_program;
};

// The handheld path of a host path below the device root.
std::u16string HandheldPath(const std::string& relative);
