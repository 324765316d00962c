#pragma once
// How the library's data functions (files and registry) tell the user
// something or ask: the reports and questions of PdaCopyFile, PdaDeleteFile,
// PdaEnsureDirectory, PdaRegOpenKey and the like.
//
// A program with windows shows them in its message box: the library's window
// part (message_box.h) installs a handler that calls PdaMessageBox in every
// module that links it. Plain data code links the data part alone (the
// mailbox database, its tools and tests); there, with no handler, a report
// goes to standard error as "caption: text" and a question takes the box's
// default answer, Yes, as the platform's message box does in a program
// without an application object.

#include <string>

enum class PdaPromptKind {
  Information,    // a report with the information icon
  Exclamation,    // a report with the exclamation icon
  YesNoQuestion,  // Yes and No with the question icon
};

// The handler shows the text; for a question, true is Yes. An empty caption
// is the application title.
using PdaPromptHandler = bool (*)(PdaPromptKind kind, const std::u16string& text, const std::u16string& caption);

// Sets (or, with null, clears) the process-wide handler of this module.
void PdaSetPromptHandler(PdaPromptHandler handler);

// Reports (Information, Exclamation) or asks (YesNoQuestion: true for Yes).
bool PdaPrompt(PdaPromptKind kind, const std::u16string& text, const std::u16string& caption = std::u16string());
