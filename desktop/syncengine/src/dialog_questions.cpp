/*
 * Routes the engine's questions to Qt message boxes and dialogs when a widget application exists,
 * and to the app's unattended answers otherwise. Yes/No questions and notices go straight to a
 * message box. Record confirmation and conflict resolution run their dialogs through
 * RunOnGuiThread. A lambda result of kNobody, meaning no widget application was found on that
 * thread, sends the request to the unattended answers. MakeDialogQuestions is the only way to
 * create the class.
 */
#include "syncengine/dialog_questions.h"

#include <QApplication>

#include "conflicts_dlg.h"
#include "deskfoundation/message_box.h"
#include "platform/messages.h"
#include "platform/messagebox.h"
#include "record_list_dlg.h"
#include "syncengine/sync_engine_app.h"

namespace {

constexpr int kCountdownSeconds = 60;

// Dialogs need a widget application: a front end with a core application
// only (or none) has nobody to ask.
bool HasUserInterface() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// The box of each Yes/No question: its icon.
platform::UINT IconOf(EngineQuestion question) {
  switch (question) {
    case EngineQuestion::MailSizeLimit: return MB_ICONINFORMATION_STYLE;
    case EngineQuestion::MailboxOwner: return MB_ICONEXCLAMATION_STYLE;
    default: return MB_ICONQUESTION_STYLE;
  }
}

class CDialogQuestions final : public EngineQuestions {
 public:
  explicit CDialogQuestions(CSyncEngineApp& app) : m_app(app) {}

  bool AskYesNo(EngineQuestion question, const std::string& text) override {
    // Checked on every call, so one object answers by box or unattended, depending on the
    // application present at that moment.
    if (!HasUserInterface()) return m_app.UnattendedQuestions().AskYesNo(question, text);
    return ShowMessageBox(text, MB_YESNO_STYLE | IconOf(question)) == IDYES_RESULT;
  }

  void Inform(EngineQuestion notice, const std::string& text) override {
    if (!HasUserInterface()) return m_app.UnattendedQuestions().Inform(notice, text);
    ShowMessageBox(text, MB_ICONINFORMATION_STYLE);
  }

  ConfirmAnswer ConfirmRecords(const ConfirmRequest& request) override {
    // When neither side has records to confirm, the default answer is returned without a dialog
    // and without the unattended path.
    if (request.m_groupware.empty() && request.m_device.empty()) return ConfirmAnswer{};
    ConfirmAnswer answer;
    // The lambda fills answer by reference on the GUI thread; only its return value tells whether
    // a user was asked.
    const platform::LRESULT shown = platform::RunOnGuiThread(
        [&]() -> platform::LRESULT {
          if (!HasUserInterface()) return kNobody;
          CConflictsDlg dialog(request);
          const int result = dialog.DoModalCountdown(kCountdownSeconds);
          // Any result other than IDOK keeps the default answer and marks it not accepted.
          if (result == platform::IDOK) answer = dialog.Answer();
          answer.m_bAccepted = result == platform::IDOK;
          return result;
        },
        kNobody);
    if (shown == kNobody) return m_app.UnattendedQuestions().ConfirmRecords(request);
    return answer;
  }

  ConflictAnswer ResolveConflict(const ConflictPrompt& prompt) override {
    ConflictAnswer answer;
    const platform::LRESULT shown = platform::RunOnGuiThread(
        [&]() -> platform::LRESULT {
          if (!HasUserInterface()) return kNobody;
          CRecordListDlg dialog(prompt);
          const int result = dialog.DoModal();
          // The dialog's answer is taken whatever the result; the check below only replaces its
          // result code.
          answer = dialog.Answer();
          // A dialog that ended otherwise (a quit) answers as Cancel does.
          if (result != RECORD_LIST_APPLY && result != answer.m_nResult) answer.m_nResult = result;
          return result;
        },
        kNobody);
    if (shown == kNobody) return m_app.UnattendedQuestions().ResolveConflict(prompt);
    return answer;
  }

 private:
  static constexpr platform::LRESULT kNobody = -2;
  CSyncEngineApp& m_app;
};

}  // namespace

// The returned object keeps a reference to app, so app must outlive it.
std::unique_ptr<EngineQuestions> MakeDialogQuestions(CSyncEngineApp& app) {
  return std::make_unique<CDialogQuestions>(app);
}
