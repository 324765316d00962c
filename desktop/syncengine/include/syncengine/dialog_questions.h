#pragma once
// The engine's questions answered by a person: the message boxes and the
// engine's dialogs (the conflicts dialog, the record list), shown on the GUI
// thread while the engine's worker waits. Where nobody can be asked (no
// widget application: a front end with a core application only, or none)
// the table of unattended answers answers instead, as for a run nobody
// watches. Library syncengine_dialogs, the one part of the engine that uses
// widgets.

#include <memory>

#include "syncengine/engine_questions.h"

class CSyncEngineApp;

std::unique_ptr<EngineQuestions> MakeDialogQuestions(CSyncEngineApp& app);
