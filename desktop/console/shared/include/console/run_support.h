#pragma once
// What the console's and the sync agent's drivers of a run share beyond the
// settings and the map lists: the pdaclient login with the stored login
// settings, the folder list the engine reads, the run account list, and the
// handheld's contact categories read over the link.

#include <memory>
#include <string>
#include <vector>

#include "console/console_globals.h"
#include "syncrunner/sync_session.h"

class CGWAccount;
class CGWFolder;
class CGWSession;

// The pdaclient client command line of the login settings: each switch
// whose value holds a blank has the value in quotation marks; a value with a
// quotation mark gives "" and the reason in `error`.
std::string BuildClientCommandLine(const SyncSession& settings, std::string* error);

// Logs in to the started pdaclient session with the login settings: a
// login of its own when the client is not running, else the running
// client's user (no user id) or a second login (a user id). A command line
// that cannot be built is shown. True when logged in.
bool LoginWithSettings(CGWSession& gwSession, const SyncSession& settings);

// The session's folder list from the account's folder tree: the root, then
// every folder below it with its parent's id; a folder is selected when its
// id is in `selected`. 0 on success, 1 when not logged in or a folder
// cannot be read.
int LoadFolderTree(SyncSession& session, const FolderEntryMap& selected, CGWAccount* account);
int AddSubfolders(SyncSession& session, const FolderEntryMap& selected, CGWFolder* folder);

// The run account list (the logged-in account) and the session's proxy
// values from the session's current account. Returns 0.
int BuildRunAccounts(CGWSession& gwSession, SyncSession& session, std::vector<std::unique_ptr<SyncAccount>>& accounts);

// Reads the link's partnership again (g_pRapiBinding, when there is one);
// its display name, when it has one, becomes the session's Device Name: the
// name the partnership gives the handheld wins over a stored one. True when
// the name was taken.
bool TakePartnershipName(SyncSession& session);

// What a window reads of the handheld when it docks (and when a person asks
// for its categories), read off the window's thread (console/handheld_calls.h):
// its device id, its "Mailbox Directory" and its contact categories.
struct HandheldRead {
  std::string deviceId;          // "" when it could not be read
  std::string mailboxDirectory;  // "" when the handheld names none
  bool categoriesRead = false;   // the category file came (it may hold none)
  std::vector<uint8_t> categoryFile;
  std::string categoryError;     // "Error: Unable to read device contacts [A106]." and its siblings, or ""
  // The handheld stopped answering the read: the line that says what the
  // desktop was doing (CRapiBinding::StoppedAnsweringLine), or "".
  std::string stoppedAnswering;
};

// The read, on the calls' thread: the device id (`knownDeviceId` when the
// window knows it), the mailbox directory, and the category file (when
// `categories`): contactbridge is asked for it, it is copied into
// <basePath>\<device id>\ and read, and the handheld's copy is deleted.
HandheldRead ReadHandheld(const std::string& basePath, const std::string& knownDeviceId, bool categories);

// On the window's thread: the categories of the read merged into the
// handheld address books; a failure after the call is shown.
void ApplyDeviceCategories(const HandheldRead& read, ConsoleGlobals& globals);
