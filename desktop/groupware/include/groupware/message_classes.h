#pragma once
// Item classes of the groupware client and the kinds the system gives them.
//
// Every item has a dotted class name such as "GW.MESSAGE.APPOINTMENT". The
// kind number decides which kind wrapper a message gets and how the engine
// maps the item to a handheld record. The system also keeps notes of its own
// in the mailbox; their classes end in a "ZELVO." suffix and get custom-note
// kinds, which keep them out of the message synchronization.

#include <string>

// The kind of an item, kept by CGWMessage and by each kind wrapper.
enum GWMessageKind : int {
  GW_KIND_APPOINTMENT = 1,
  GW_KIND_DOCUMENT_REFERENCE = 2,
  GW_KIND_MAIL = 3,  // also the kind of a new message before its class is known
  GW_KIND_NOTE = 4,
  GW_KIND_PHONE_MESSAGE = 5,
  GW_KIND_TASK = 6,
};

// Custom-note kinds of the system's own note classes (0: none).
enum : int {
  CUSTOM_NOTE_NONE = 0,
  CUSTOM_NOTE_CONTACT = 100,
  CUSTOM_NOTE_COMPANY = 101,
  CUSTOM_NOTE_GROUP = 102,
  CUSTOM_NOTE_PROJECT = 120,
  CUSTOM_NOTE_TASK = 121,
};

// The client's class names that select a kind. The class tests are substring
// tests on the upper-cased class name, made in the order the callers give.
extern const char* const GW_CLASS_SHARED_FOLDER_NOTIFY;  // "GW.MESSAGE.MAIL.NGW.SHARED.FOLDER.NOTIFY"
extern const char* const GW_CLASS_MAIL;                  // "GW.MESSAGE.MAIL"
extern const char* const GW_CLASS_APPOINTMENT;           // "GW.MESSAGE.APPOINTMENT"
extern const char* const GW_CLASS_NOTE;                  // "GW.MESSAGE.NOTE"
extern const char* const GW_CLASS_TASK;                  // "GW.MESSAGE.TASK"
extern const char* const GW_CLASS_PHONE;                 // "GW.MESSAGE.PHONE"
extern const char* const GW_CLASS_DOCUMENT_REFERENCE;    // "GW.MESSAGE.DOCUMENTREFERENCE"

// The word that marks every class of the system's own notes.
extern const char* const NOTE_CLASS_MARKER;  // "ZELVO"

// The suffixes of the system's own note classes.
extern const std::string NOTE_SUFFIX_CONTACT;   // "ZELVO.CONTACT"
extern const std::string NOTE_SUFFIX_COMPANY;   // "ZELVO.COMPANY"
extern const std::string NOTE_SUFFIX_GROUP;     // "ZELVO.GROUP"
extern const std::string NOTE_SUFFIX_REMINDER;  // "ZELVO.REMINDER"
extern const std::string NOTE_SUFFIX_PROJECT;   // "ZELVO.PROJECT"
extern const std::string NOTE_SUFFIX_TASK;      // "ZELVO.TASK"

// The full note classes: "GW.MESSAGE.NOTE." joined with each suffix.
extern const std::string NOTE_CLASS_CONTACT;
extern const std::string NOTE_CLASS_COMPANY;
extern const std::string NOTE_CLASS_GROUP;
extern const std::string NOTE_CLASS_REMINDER;
extern const std::string NOTE_CLASS_PROJECT;
extern const std::string NOTE_CLASS_TASK;

// The custom-note kind that an (upper-cased) class selects: the first of the
// contact, company, group, project and task suffixes it contains, else 0.
// The reminder suffix is not searched for.
int CustomNoteKindOfClass(const std::string& className);
