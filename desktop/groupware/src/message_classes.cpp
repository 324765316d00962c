/*
 * Defines the message class names used across the groupware code, and the custom note classes,
 * each built as the note prefix followed by its suffix. CustomNoteKindOfClass maps a class name
 * back to its custom note kind.
 */
#include "groupware/message_classes.h"

const char* const GW_CLASS_SHARED_FOLDER_NOTIFY = "GW.MESSAGE.MAIL.NGW.SHARED.FOLDER.NOTIFY";
const char* const GW_CLASS_MAIL = "GW.MESSAGE.MAIL";
const char* const GW_CLASS_APPOINTMENT = "GW.MESSAGE.APPOINTMENT";
const char* const GW_CLASS_NOTE = "GW.MESSAGE.NOTE";
const char* const GW_CLASS_TASK = "GW.MESSAGE.TASK";
const char* const GW_CLASS_PHONE = "GW.MESSAGE.PHONE";
const char* const GW_CLASS_DOCUMENT_REFERENCE = "GW.MESSAGE.DOCUMENTREFERENCE";

const char* const NOTE_CLASS_MARKER = "ZELVO";

namespace {
// The prefix every note class starts with.
const char* const kNotePrefix = "GW.MESSAGE.NOTE.";
}  // namespace

const std::string NOTE_SUFFIX_CONTACT = "ZELVO.CONTACT";
const std::string NOTE_SUFFIX_COMPANY = "ZELVO.COMPANY";
const std::string NOTE_SUFFIX_GROUP = "ZELVO.GROUP";
const std::string NOTE_SUFFIX_REMINDER = "ZELVO.REMINDER";
const std::string NOTE_SUFFIX_PROJECT = "ZELVO.PROJECT";
const std::string NOTE_SUFFIX_TASK = "ZELVO.TASK";

// Built from the literals rather than from the suffix objects, so that the
// order in which translation units are initialised does not matter.
const std::string NOTE_CLASS_CONTACT = std::string(kNotePrefix) + "ZELVO.CONTACT";
const std::string NOTE_CLASS_COMPANY = std::string(kNotePrefix) + "ZELVO.COMPANY";
const std::string NOTE_CLASS_GROUP = std::string(kNotePrefix) + "ZELVO.GROUP";
const std::string NOTE_CLASS_REMINDER = std::string(kNotePrefix) + "ZELVO.REMINDER";
const std::string NOTE_CLASS_PROJECT = std::string(kNotePrefix) + "ZELVO.PROJECT";
const std::string NOTE_CLASS_TASK = std::string(kNotePrefix) + "ZELVO.TASK";

// Matching is case-sensitive, finds a suffix anywhere in the name, and checks rows in table order,
// so the first hit wins. NOTE_CLASS_CONTACT gives CUSTOM_NOTE_CONTACT, while GW_CLASS_MAIL and the
// reminder class, which has no row, give CUSTOM_NOTE_NONE.
int CustomNoteKindOfClass(const std::string& className) {
  struct Suffix {
    const char* text;
    int kind;
  };
  static const Suffix kSuffixes[] = {
      {"ZELVO.CONTACT", CUSTOM_NOTE_CONTACT}, {"ZELVO.COMPANY", CUSTOM_NOTE_COMPANY},
      {"ZELVO.GROUP", CUSTOM_NOTE_GROUP},     {"ZELVO.PROJECT", CUSTOM_NOTE_PROJECT},
      {"ZELVO.TASK", CUSTOM_NOTE_TASK},
  };
  for (const Suffix& suffix : kSuffixes) {
    if (className.find(suffix.text) != std::string::npos) return suffix.kind;
  }
  return CUSTOM_NOTE_NONE;
}
