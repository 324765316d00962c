#pragma once
// Token commands: the client's command object evaluates a command text and
// returns a text. The console and the control panel ask the running client
// for its version date and name ("EnvVersionDate()", "EnvVersionName()") and
// its post-office path ("EnvPrefPostOfficePath()").

#include <string>

#include "platform/wintypes.h"

// Runs the command. The answer when the client reports success; otherwise
// "<TOKEN_ERROR>" with errorMarker set, else "". An out text, when given,
// receives the answer whatever the status.
std::string ExecuteGWToken(const std::string& command, platform::BOOL errorMarker,
                           std::string* resultText = nullptr);
// Initialises the object model for the token commands the first time; 1 or 0.
platform::BOOL EnsureOleInit();
