// pdauser: a person's taps in the handheld client, given on the command line.
//
//   pdauser ACTION...
//
// Started from the client's folder on the handheld (as pdaclient is, with
// KESTROVANE_DEVICE naming the handheld), it runs the client in this process
// and gives each action through the client's own frame and forms, the way a
// person would: the next synchronization carries what they left behind.
// Items are found by their subject (the first live one with exactly that
// subject). The actions:
//
//   read SUBJECT                 marks the item read
//   accept SUBJECT               accepts an invitation (or a task)
//   decline SUBJECT              declines an invitation
//   complete SUBJECT             marks a task completed
//   delete SUBJECT               deletes the item in the mailbox and here
//   edit SUBJECT NEW-SUBJECT BODY  rewrites a posted item in its form (an
//                                empty BODY leaves the text as it was)
//   mail TO SUBJECT BODY         writes a new mail and sends it
//
// Each action prints one line; a question the client asks on the way is
// answered Yes and printed. Exit status 1 (and nothing more done) when an
// item is missing or the client refuses an action.

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/primary_index.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/compose_form.h"
#include "pdaclient/confirm_dialogs.h"
#include "pdaclient/main_frame.h"
#include "platform/machine.h"
#include "platform/messagebox.h"
#include "platform/resource_dialog.h"
#include "platform/system_fonts.h"
#include "platform/text.h"
#include "tools/command_line.h"

namespace {

constexpr char kUsage[] =
    "usage: pdauser ACTION...\n"
    "  read SUBJECT | accept SUBJECT | decline SUBJECT | complete SUBJECT | delete SUBJECT\n"
    "  edit SUBJECT NEW-SUBJECT BODY | mail TO SUBJECT BODY\n"
    "Runs the handheld client (started from its folder on the handheld KESTROVANE_DEVICE) and\n"
    "gives each action through its frame and forms; items are found by their subject.\n";

struct Action {
  std::string verb;
  std::vector<std::string> words;
};

// The actions of the command line, checked whole before the client starts.
std::vector<Action> ParseActions(const std::vector<std::string>& args) {
  static const std::pair<const char*, size_t> verbs[] = {{"read", 1},     {"accept", 1}, {"decline", 1},
                                                         {"complete", 1}, {"delete", 1}, {"edit", 3},
                                                         {"mail", 3}};
  std::vector<Action> actions;
  for (size_t i = 0; i < args.size();) {
    size_t count = 0;
    for (const auto& [verb, words] : verbs) {
      if (args[i] == verb) count = words;
    }
    if (count == 0) tools::ThrowUsage("unknown action \"" + args[i] + "\"");
    if (i + count >= args.size()) tools::ThrowUsage(args[i] + " takes " + std::to_string(count) + " text(s)");
    actions.push_back({args[i], {args.begin() + static_cast<long>(i) + 1,
                                 args.begin() + static_cast<long>(i + count) + 1}});
    i += count + 1;
  }
  if (actions.empty()) tools::ThrowUsage("no action");
  return actions;
}

// A copy of the first live item with the subject, read through the client's
// database (with its store position, as a row's item has it).
std::optional<CItemRecord> FindBySubject(CClientApp& app, const std::u16string& subject) {
  CPrimaryIndex* primary = app.GetDatabase()->GetPrimaryIndex();
  for (platform::DWORD entry = 0; entry < primary->GetCount(); ++entry) {
    if (primary->IsTombstone(entry)) continue;
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
    if (primary->ReadItemAt(entry, &item, ITEM_IO_WHOLE) == 0 && item.m_strSubject == subject &&
        (item.m_dwStatus & ITEM_STATUS_DELETED) == 0) {
      return item;
    }
  }
  return std::nullopt;
}

void SetFormText(platform::ResourceDialog& form, int id, const std::string& text) {
  QWidget* control = form.GetDlgItem(id);
  const QString value = QString::fromStdString(text);
  if (auto* line = qobject_cast<QLineEdit*>(control)) {
    line->setText(value);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    plain->setPlainText(value);
  } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
    rich->setPlainText(value);
  } else {
    tools::ThrowFailure("the compose form has no field " + std::to_string(id));
  }
}

// The compose form's fields as the person fills them, then OK. Empty texts
// leave a field as the form opened it.
void AnswerComposeForm(std::string to, std::string subject, std::string body) {
  platform::SetDialogAnswerHook(IDD_COMPOSE, [to, subject, body](platform::ResourceDialog& form, int) {
    if (!to.empty()) SetFormText(form, 1002, to);
    if (!subject.empty()) SetFormText(form, 1011, subject);
    if (!body.empty()) SetFormText(form, 1012, body);
    form.PressButton(platform::IDOK);
  });
}

int RunActions(CClientApp& app, const std::vector<Action>& actions) {
  CMainFrame* frame = app.GetMainFrame();
  if (frame == nullptr) tools::ThrowFailure("the client did not start");
  for (const Action& action : actions) {
    // Each action is named before it is given, so that a question it asks
    // follows its line.
    if (action.verb == "mail") {
      std::printf("mail to %s: \"%s\"\n", action.words[0].c_str(), action.words[1].c_str());
      std::fflush(stdout);
      AnswerComposeForm(action.words[0], action.words[1], action.words[2]);
      if (!frame->OnCommand(ID_NEW_MAIL)) tools::ThrowFailure("the client has no new-mail command");
      continue;
    }
    std::optional<CItemRecord> item = FindBySubject(app, platform::Utf8ToUtf16(action.words[0]));
    if (!item) tools::ThrowFailure("no item \"" + action.words[0] + "\" on the handheld");
    std::printf("%s \"%s\"%s\n", action.verb.c_str(), action.words[0].c_str(),
                action.verb == "edit" ? (" -> \"" + action.words[1] + "\"").c_str() : "");
    std::fflush(stdout);
    bool done = false;
    if (action.verb == "edit") {
      if (item->m_dwBoxType != ITEM_BOX_POSTED) tools::ThrowFailure("\"" + action.words[0] + "\" is not a posted item");
      AnswerComposeForm("", action.words[1], action.words[2]);
      done = frame->ComposeItem(item->m_dwKind, item->m_dwBoxType, &*item, 0, 0) == 1;
    } else if (action.verb == "delete") {
      // The delete options' first choice: in the mailbox and on the handheld.
      platform::SetDialogAnswerHook(IDD_DELETE_OPTIONS, [](platform::ResourceDialog& dialog, int) {
        dialog.GetDlgItem(1041)->findChildren<QRadioButton*>().at(0)->setChecked(true);
        dialog.PressButton(platform::IDOK);
      });
      done = frame->RunItemCommand(ID_ITEM_DELETE, &*item);
    } else {
      const platform::UINT command = action.verb == "read"       ? ID_ITEM_MARK_READ
                                     : action.verb == "accept"   ? ID_ITEM_ACCEPT
                                     : action.verb == "decline"  ? ID_ITEM_DECLINE
                                                                 : ID_ITEM_COMPLETED;
      done = frame->RunItemCommand(command, &*item);
    }
    platform::ClearDialogAnswerHooks();
    if (!done) tools::ThrowFailure(action.verb + " \"" + action.words[0] + "\" was not done");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return tools::RunTool("pdauser", kUsage, argc, argv, [&](const std::vector<std::string>& args) {
    const std::vector<Action> actions = ParseActions(args);
    platform::SetProcessMachine(platform::Machine::Handheld);
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pdaclient.htp"));
    platform::MapSystemFonts();
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest& request) {
      std::printf("  (asked \"%s\": Yes)\n", tools::OneLine(request.text).c_str());
      std::fflush(stdout);
      return static_cast<int>(platform::IDYES);
    });
    CClientApp app;
    if (!app.InitInstance(u"")) {
      app.ExitInstance();
      tools::ThrowFailure("the client did not start (is it installed on the handheld, did it run once?)");
    }
    int result = 1;
    try {
      result = RunActions(app, actions);
    } catch (...) {
      app.ExitInstance();
      throw;
    }
    // The client closed as the person leaves it: what changed is written.
    app.ExitInstance();
    return result;
  });
}
