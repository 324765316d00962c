/*
 * Accepts a provisioning document only when it has one narrow shape granting access to remote-call
 * libraries, and only when each library it names is already registered and present.
 * DMProcessConfigXML checks the flag and the size, parseDocument walks the XML with a stack of
 * nesting levels and collects one Grant per library, and isGrantedLibrary checks each against the
 * registry and the Windows folder. Nothing is written: on success the document is only echoed back
 * as the result.
 */
#include "platform/provisioning.h"

#include <QXmlStreamReader>

#include <vector>

#include "platform/docking.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace platform {

namespace {

// Counted in UTF-16 units and checked before any parsing.
constexpr size_t kMaxDocument = 64 * 1024;
constexpr size_t kMaxStem = 64;

struct Grant {
  std::u16string stem;
  bool haveAccess = false;
  bool haveRole = false;
};

bool isStem(const std::u16string& stem) {
  // One to 64 ASCII letters, digits, underscores or hyphens, so a stem cannot bring separators or
  // dots into the file name built from it.
  if (stem.empty() || stem.size() > kMaxStem) return false;
  for (char16_t c : stem) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                    c == u'-';
    if (!ok) return false;
  }
  return true;
}

// "RAPI\Windows\<stem>.dll*" (case-insensitive) gives the stem.
bool parseLibraryType(const std::u16string& type, std::u16string& stem) {
  const std::u16string prefix = u"RAPI\\Windows\\";
  const std::u16string suffix = u".dll*";
  // Strictly longer, so at least one character lies between prefix and suffix:
  // "RAPI\Windows\ab.dll*" gives "ab".
  if (type.size() <= prefix.size() + suffix.size()) return false;
  if (CompareNoCase(type.substr(0, prefix.size()), prefix) != 0) return false;
  if (CompareNoCase(type.substr(type.size() - suffix.size()), suffix) != 0) return false;
  stem = type.substr(prefix.size(), type.size() - prefix.size() - suffix.size());
  return isStem(stem);
}

bool isNumber(const QString& text, int low, int high) {
  // At most five digits, so toInt cannot overflow before the range check; "00003" passes as 3.
  if (text.isEmpty() || text.size() > 5) return false;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  const int value = text.toInt();
  return value >= low && value <= high;
}

// Reads the document into the grants it asks for; false when it is not of
// the one form this handheld knows.
bool parseDocument(const QString& text, std::vector<Grant>& grants) {
  QXmlStreamReader xml(text);
  // The level on top of the stack decides which element may open next; any element without a rule
  // rejects the document.
  enum class Level { Top, Document, Metabase, Library, Parm };
  std::vector<Level> stack;
  bool sawDocument = false;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const QString name = xml.name().toString();
      const QXmlStreamAttributes attributes = xml.attributes();
      const Level level = stack.empty() ? Level::Top : stack.back();
      // Only one root element; sawDocument refuses a second root after the first has closed.
      if (level == Level::Top && name == u"wap-provisioningdoc" && !sawDocument) {
        sawDocument = true;
        stack.push_back(Level::Document);
      } else if (level == Level::Document && name == u"characteristic" &&
                 attributes.value(QStringLiteral("type")) == u"Metabase") {
        stack.push_back(Level::Metabase);
      } else if (level == Level::Metabase && name == u"characteristic") {
        Grant grant;
        const std::u16string type = attributes.value(QStringLiteral("type")).toString().toStdU16String();
        if (!parseLibraryType(type, grant.stem)) return false;
        grants.push_back(grant);
        stack.push_back(Level::Library);
      } else if (level == Level::Library && name == u"parm") {
        const QString parm = attributes.value(QStringLiteral("name")).toString();
        const QString value = attributes.value(QStringLiteral("value")).toString();
        Grant& grant = grants.back();
        // Each parm may appear once per library; its value is only checked, not kept.
        if (parm == u"rw-access" && !grant.haveAccess && isNumber(value, 1, 3)) {
          grant.haveAccess = true;
        } else if (parm == u"access-role" && !grant.haveRole && isNumber(value, 0, 65535)) {
          grant.haveRole = true;
        } else {
          return false;
        }
        // A parm is pushed too, so its end tag pops it and any element inside it finds no rule.
        stack.push_back(Level::Parm);
      } else {
        return false;
      }
    } else if (token == QXmlStreamReader::EndElement) {
      if (stack.empty()) return false;
      // A library closes only with both parms seen.
      if (stack.back() == Level::Library && !(grants.back().haveAccess && grants.back().haveRole)) return false;
      stack.pop_back();
    } else if (token == QXmlStreamReader::Characters) {
      if (!xml.isWhitespace()) return false;
    } else if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
      // DTDs and entity references are refused outright.
      return false;
    }
  }
  // At least one library must have been granted.
  return !xml.hasError() && sawDocument && stack.empty() && !grants.empty();
}

bool isGrantedLibrary(const std::u16string& stem) {
  DWORD registered = 0;
  // RegGetDword must succeed with a non-zero value, and the file must exist as something other
  // than a folder.
  if (RegGetDword(HKEY_LOCAL_MACHINE, docking::kRemoteCallKey, stem, registered) != 0 || registered == 0) return false;
  const DWORD attributes = GetFileAttributes(u"\\Windows\\" + stem + u".dll");
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

HRESULT DMProcessConfigXML(const std::u16string& document, DWORD flags, std::u16string* result) {
  // Cleared first so the result is empty on every failure.
  if (result) result->clear();
  if (!(flags & CFGFLAG_PROCESS) || document.size() > kMaxDocument) return E_INVALIDARG;
  std::vector<Grant> grants;
  if (!parseDocument(QString::fromStdU16String(document), grants)) return E_INVALIDARG;
  for (const Grant& grant : grants) {
    // A document that parses but names one unregistered or absent library fails whole with
    // E_ACCESSDENIED; a parse failure gives E_INVALIDARG first.
    if (!isGrantedLibrary(grant.stem)) return E_ACCESSDENIED;
  }
  if (result) *result = document;
  return S_OK;
}

}  // namespace platform
