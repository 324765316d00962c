// pdauser: a person's taps in the handheld client, given on the command line.
//
//   pdauser ACTION...
//
// Started from the client's folder on the handheld (as pdaclient is, with
// KESTROVANE_DEVICE naming the handheld), it runs the client in this process
// and acts the way a person does: it opens the folder that holds the item
// (the agenda of the item's day for the calendar's items), finds the item's
// row by its subject (widening the view filter when the row is filtered
// out), focuses the row, gives the command from the frame's menu bar and
// answers the dialogs with their own buttons; the next synchronization
// carries what it left behind. The items are the first live ones with
// exactly that subject. The actions:
//
//   read SUBJECT                 opens the item and closes its form (Done)
//   accept SUBJECT               accepts an invitation (or a task)
//   decline SUBJECT              declines an invitation
//   complete SUBJECT             marks a task completed
//   delete SUBJECT               deletes the item in the mailbox and here
//   edit SUBJECT NEW-SUBJECT BODY  rewrites a posted item in its form (an
//                                empty BODY leaves the text as it was)
//   mail TO SUBJECT BODY         writes a new mail and sends it
//
// Each action prints one line; a question the client asks on the way is
// answered Yes and printed. Each action is checked in the database
// afterwards: a missing item, a row the client does not show, or an action
// the client refused or left undone (completing a mail, accepting a mail)
// ends the run with status 1, and nothing more is done.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mailboxdb/device_user_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/primary_index.h"
#include "pdaclient/agenda_view.h"
#include "pdaclient/base_view.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/compose_form.h"
#include "pdaclient/confirm_dialogs.h"
#include "pdaclient/filter_dialogs.h"
#include "pdaclient/item_list_ctrl.h"
#include "pdaclient/main_frame.h"
#include "pdaclient/message_list_view.h"
#include "pdaclient/read_form.h"
#include "pdafoundation/message_box.h"
#include "pdashell/menu_bar.h"
#include "pdashell/shell_dialog.h"
#include "platform/gui_application.h"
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
    "acts through its lists, menus and forms as a person does; items are found by their subject.\n"
    "Exit status 1 when an item is missing or not shown, or the client refused an action.\n";

// The compose form's Send or Save, and the filter dialog's lists.
constexpr platform::UINT ID_FORM_SEND = 4050;
constexpr int kFilterKind = 1015;
constexpr int kFilterBox = 1016;
constexpr int kFilterStatus = 1017;
constexpr int kDeleteChoices = 1041;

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

void pump() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// Every live item of the database, read afresh (what a person could look up
// in the lists; the database says where each one is).
std::vector<CItemRecord> LiveItems(CClientApp& app) {
  std::vector<CItemRecord> items;
  CPrimaryIndex* primary = app.GetDatabase()->GetPrimaryIndex();
  for (platform::DWORD entry = 0; entry < primary->GetCount(); ++entry) {
    if (primary->IsTombstone(entry)) continue;
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
    if (primary->ReadItemAt(entry, &item, ITEM_IO_WHOLE) == 0 && (item.m_dwStatus & ITEM_STATUS_DELETED) == 0) {
      items.push_back(std::move(item));
    }
  }
  return items;
}

std::optional<CItemRecord> FindBy(CClientApp& app, const std::function<bool(const CItemRecord&)>& wanted) {
  for (CItemRecord& item : LiveItems(app)) {
    if (wanted(item)) return std::move(item);
  }
  return std::nullopt;
}

// The stored record of an item id, deleted or not.
std::optional<CItemRecord> StoredItem(CClientApp& app, const std::u16string& id) {
  CPrimaryIndex* primary = app.GetDatabase()->GetPrimaryIndex();
  for (platform::DWORD entry = 0; entry < primary->GetCount(); ++entry) {
    if (primary->IsTombstone(entry)) continue;
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
    if (primary->ReadItemAt(entry, &item, ITEM_IO_WHOLE) == 0 && item.m_strItemId == id) return item;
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

// A person at the client's screen.
class Person {
 public:
  explicit Person(CMainFrame& frame) : m_frame(frame) {}

  // Opens the item's folder (and, for the calendar's items, the agenda of
  // its day) and focuses the item's row; the row's list, or a failure.
  CItemListCtrl& focusRow(const CItemRecord& item) {
    CItemListCtrl* list = showItemsLike(item);
    int row = list->FindSubject(item.m_strSubject);
    if (row < 0) {
      // Filtered out: the filter dialog, set to show everything.
      widenFilter();
      list = showItemsLike(item);
      row = list->FindSubject(item.m_strSubject);
    }
    if (row < 0) tools::ThrowFailure("the client shows no row \"" + platform::Utf16ToUtf8(item.m_strSubject) + "\"");
    // A tap on the row's text: the row alone is focused, nothing checked.
    list->UncheckAll();
    list->SelectRow(row);
    pump();
    return *list;
  }

  // Gives a command as a tap on its menu entry or button does; false when
  // the client does not offer it (disabled or unknown).
  bool give(platform::UINT id) {
    platform::MenuBar* bar = m_frame.GetWindow()->GetMenuBar();
    const bool given = bar->GiveCommand(id);
    pump();
    return given;
  }

 private:
  CItemListCtrl* showItemsLike(const CItemRecord& item) {
    const std::u16string key = item.m_strFolderKey;
    if (key.empty()) tools::ThrowFailure("\"" + platform::Utf16ToUtf8(item.m_strSubject) + "\" is in no folder");
    // The folder chosen in the folder bar's tree.
    platform::SendMessage(m_frame.GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, 0,
                          reinterpret_cast<platform::LPARAM>(&key));
    pump();
    if (!m_frame.IsCalendarView(m_frame.GetCurrentView())) {
      auto* view = dynamic_cast<CMessageListView*>(m_frame.GetView(ID_VIEW_MESSAGE_LIST));
      if (!view) tools::ThrowFailure("the client shows no message list");
      return view->GetList();
    }
    // The calendar: the agenda's button, then the item's day.
    if (m_frame.GetCurrentView()->GetViewId() != ID_VIEW_AGENDA) give(ID_VIEW_AGENDA);
    auto* agenda = dynamic_cast<CAgendaView*>(m_frame.GetCurrentView());
    if (!agenda) tools::ThrowFailure("the client shows no agenda");
    const ItemDate day = item.GetKeyDate();
    if (!day || day->GetStatus() != platform::COleDateTime::valid) {
      tools::ThrowFailure("\"" + platform::Utf16ToUtf8(item.m_strSubject) + "\" has no day in the calendar");
    }
    agenda->m_dtViewDate = *day;
    platform::SendMessage(m_frame.GetSafeHwnd(), WM_CLIENT_DATE_CHANGED, 0, 0);
    pump();
    return agenda->GetList();
  }

  void widenFilter() {
    platform::SetDialogAnswerHook(IDD_VIEW_FILTER, [](platform::ResourceDialog& dialog, int) {
      for (int id : {kFilterKind, kFilterBox, kFilterStatus}) {
        if (auto* list = dialog.GetDlgItemAs<QComboBox>(id)) list->setCurrentIndex(0);
      }
      dialog.PressButton(platform::IDOK);
    });
    give(ID_VIEW_FILTER);
    platform::ClearDialogAnswerHooks();
  }

  CMainFrame& m_frame;
};

// The form's own menu-bar command (its Send, Save or Done).
void GiveFormCommand(platform::ResourceDialog& form, platform::UINT id) {
  platform::MenuBar* bar = platform::DialogMenuBar(&form);
  if (!bar || !bar->GiveCommand(id)) form.PressButton(platform::IDCANCEL);
}

// The compose form's fields as the person fills them, then Send or Save.
// Empty texts leave a field as the form opened it.
void AnswerComposeForm(std::string to, std::string subject, std::string body) {
  platform::SetDialogAnswerHook(IDD_COMPOSE, [to, subject, body](platform::ResourceDialog& form, int) {
    if (!to.empty()) SetFormText(form, 1002, to);
    if (!subject.empty()) SetFormText(form, 1011, subject);
    if (!body.empty()) SetFormText(form, 1012, body);
    GiveFormCommand(form, ID_FORM_SEND);
  });
}

// What the action must have left in the stored item.
bool Done(const std::string& verb, const CItemRecord& item, const std::vector<std::string>& words) {
  const platform::DWORD status = item.m_dwStatus;
  if (verb == "read") return (status & (ITEM_STATUS_OPENED | ITEM_STATUS_READ)) == (ITEM_STATUS_OPENED | ITEM_STATUS_READ);
  if (verb == "accept") return (status & ITEM_STATUS_ACCEPTED) && !(status & ITEM_STATUS_DELETED);
  if (verb == "decline") return !(status & ITEM_STATUS_ACCEPTED) && (status & (ITEM_STATUS_DELETED | 0x1000u));
  if (verb == "complete") return (status & ITEM_STATUS_COMPLETED) != 0;
  if (verb == "delete") return (status & ITEM_STATUS_DELETED) && item.m_dwAction == ITEM_ACTION_DELETE_EVERYWHERE;
  if (verb == "edit") {
    // The client stores a typed text with CR LF line breaks.
    const auto lines = [](std::u16string text) {
      std::erase(text, u'\r');
      return text;
    };
    return item.m_strSubject == platform::Utf8ToUtf16(words[1]) &&
           (words[2].empty() || lines(item.m_strMessage).rfind(lines(platform::Utf8ToUtf16(words[2])), 0) == 0);
  }
  return false;
}

void RunAction(CClientApp& app, Person& person, const Action& action) {
  if (action.verb == "mail") {
    const std::u16string subject = platform::Utf8ToUtf16(action.words[1]);
    const size_t before = LiveItems(app).size();
    AnswerComposeForm(action.words[0], action.words[1], action.words[2]);
    const bool given = person.give(ID_NEW_MAIL);
    platform::ClearDialogAnswerHooks();
    const auto sent = FindBy(app, [&](const CItemRecord& item) {
      return item.m_strSubject == subject && item.m_dwBoxType == ITEM_BOX_SENT;
    });
    if (!given || !sent || LiveItems(app).size() != before + 1) tools::ThrowFailure("the mail was not sent");
    return;
  }
  const std::u16string subject = platform::Utf8ToUtf16(action.words[0]);
  const std::optional<CItemRecord> item =
      FindBy(app, [&](const CItemRecord& each) { return each.m_strSubject == subject; });
  if (!item) tools::ThrowFailure("no item \"" + action.words[0] + "\" on the handheld");
  person.focusRow(*item);
  platform::UINT command = 0;
  if (action.verb == "read") {
    // Opened from its row; the read form is closed with Done, a posted item's
    // form (it opens in the compose form) with Cancel.
    command = ID_ITEM_OPEN;
    platform::SetDialogAnswerHook(IDD_READ_ITEM, [](platform::ResourceDialog& form, int) {
      GiveFormCommand(form, platform::IDOK);
    });
    platform::SetDialogAnswerHook(IDD_COMPOSE, [](platform::ResourceDialog& form, int) {
      form.PressButton(platform::IDCANCEL);
    });
    platform::SetDialogAnswerHook(IDD_ITEM_PROPERTIES, [](platform::ResourceDialog& dialog, int) {
      dialog.PressButton(platform::IDOK);
    });
  } else if (action.verb == "edit") {
    if (item->m_dwBoxType != ITEM_BOX_POSTED) tools::ThrowFailure("\"" + action.words[0] + "\" is not a posted item");
    command = ID_ITEM_OPEN;
    AnswerComposeForm("", action.words[1], action.words[2]);
  } else if (action.verb == "delete") {
    // The delete options' first choice: in the mailbox and on the handheld.
    command = ID_ITEM_DELETE;
    platform::SetDialogAnswerHook(IDD_DELETE_OPTIONS, [](platform::ResourceDialog& dialog, int) {
      dialog.GetDlgItem(kDeleteChoices)->findChildren<QRadioButton*>().at(0)->setChecked(true);
      dialog.PressButton(platform::IDOK);
    });
  } else {
    command = action.verb == "accept" ? ID_ITEM_ACCEPT : action.verb == "decline" ? ID_ITEM_DECLINE : ID_ITEM_COMPLETED;
  }
  const bool given = person.give(command);
  platform::ClearDialogAnswerHooks();
  const std::optional<CItemRecord> stored = StoredItem(app, item->m_strItemId);
  if (!given || !stored || !Done(action.verb, *stored, action.words)) {
    tools::ThrowFailure(action.verb + " \"" + action.words[0] + "\" was not done");
  }
}

int RunActions(CClientApp& app, const std::vector<Action>& actions) {
  if (app.GetMainFrame() == nullptr) tools::ThrowFailure("the client did not start");
  Person person(*app.GetMainFrame());
  for (const Action& action : actions) {
    // Each action is named before it is given, so that a question it asks
    // follows its line.
    if (action.verb == "mail") {
      std::printf("mail to %s: \"%s\"\n", action.words[0].c_str(), action.words[1].c_str());
    } else {
      std::printf("%s \"%s\"%s\n", action.verb.c_str(), action.words[0].c_str(),
                  action.verb == "edit" ? (" -> \"" + action.words[1] + "\"").c_str() : "");
    }
    std::fflush(stdout);
    RunAction(app, person, action);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return tools::RunTool("pdauser", kUsage, argc, argv, [&](const std::vector<std::string>& args) {
    const std::vector<Action> actions = ParseActions(args);
    platform::SetProcessMachine(platform::Machine::Handheld);
    platform::GuiApplication application(argc, argv);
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
    pump();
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
