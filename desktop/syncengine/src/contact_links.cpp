/*
 * Keeps a contact's links as ";"-separated pieces: a bare decimal number (the older form), or
 * "device id/generation/number" with a 16-hex-digit or empty generation. Pieces that fit neither
 * form are kept as written. Parse splits the text into Values and Text joins them again. Of, Set
 * and Remove act on the value that Names a store: same generation, and a device id matched without
 * regard to case. Bare and RemoveBare act only on the older form.
 */
#include "syncengine/contact_links.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>

#include "platform/text.h"

namespace {

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number of at most 32 bits.
bool ParseNumber(const std::string& text, uint32_t& value) {
  // The length check keeps strtoull within range, and the bound check rejects ten digits past 32
  // bits, e.g. "4294967296".
  if (!AllDigits(text) || text.size() > 10) return false;
  const unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
  if (number > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(number);
  return true;
}

bool ParseGeneration(const std::string& text, uint64_t& generation) {
  // Exactly 16 hex digits always fit in 64 bits, so strtoull cannot overflow here.
  if (text.size() != 16 || !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    return false;
  }
  generation = std::strtoull(text.c_str(), nullptr, 16);
  return true;
}

std::string GenerationText(uint64_t generation) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(generation));
  return text;
}

}  // namespace

std::string ContactStoreKey::Text() const {
  // With no generation the key ends in "/", which Parse reads back as an empty generation.
  return m_strDeviceId + "/" + (HasGeneration() ? GenerationText(m_qwGeneration) : std::string());
}

bool ContactLinks::Value::Names(const ContactStoreKey& store) const {
  return m_bKnown && !m_bBare && m_qwGeneration == store.m_qwGeneration && platform::EqualsNoCase(m_strDeviceId, store.m_strDeviceId);
}

ContactLinks ContactLinks::Parse(const std::string& text) {
  ContactLinks links;
  size_t start = 0;
  // Using "<=" gives the piece after a trailing ";" too; that piece, and an empty text, trim to
  // nothing and are skipped.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    // An all-blank piece erases entirely here, and the next line then erases nothing.
    piece.erase(0, piece.find_first_not_of(" \t"));
    piece.erase(piece.find_last_not_of(" \t") + 1);
    start = end + 1;
    if (piece.empty()) continue;
    Value value;
    if (AllDigits(piece)) {
      // The older form ("%ld" of the id, "%lu" of the revision); "0" is none.
      value.m_bBare = true;
      value.m_dwValue = static_cast<uint32_t>(std::strtoull(piece.c_str(), nullptr, 10));
      // Text writes "0" for an empty list, so that text parses back to no values.
      if (value.m_dwValue == 0) continue;
    } else {
      // The last two slashes split the piece, so a device id may itself hold "/". For example,
      // "PDA1//42" gives device "PDA1", an empty generation and 42. The second==0 test keeps
      // second-1 from wrapping.
      const size_t second = piece.rfind('/');
      const size_t first = second == std::string::npos || second == 0 ? std::string::npos : piece.rfind('/', second - 1);
      // Written without a generation: an empty one, or (by a build that
      // took the missing generation for one) 0.
      const std::string generation =
          first == std::string::npos ? std::string() : piece.substr(first + 1, second - first - 1);
      // first > 0 rejects a piece whose device id would be empty.
      value.m_bKnown = first != std::string::npos && first > 0 &&
                       (generation.empty() || ParseGeneration(generation, value.m_qwGeneration)) &&
                       ParseNumber(piece.substr(second + 1), value.m_dwValue);
      if (value.m_bKnown) {
        value.m_strDeviceId = piece.substr(0, first);
      } else {
        // An unreadable piece is kept whole so that Text writes it back unchanged.
        value.m_strText = piece;
      }
    }
    links.m_values.push_back(std::move(value));
  }
  return links;
}

std::string ContactLinks::Text() const {
  std::string text;
  for (const Value& value : m_values) {
    if (!text.empty()) text += ";";
    if (!value.m_bKnown) {
      text += value.m_strText;
    } else if (value.m_bBare) {
      text += std::to_string(value.m_dwValue);
    } else {
      text += ContactStoreKey{value.m_strDeviceId, value.m_qwGeneration}.Text() + "/" + std::to_string(value.m_dwValue);
    }
  }
  // An empty list is written as "0", which Parse skips.
  return text.empty() ? "0" : text;
}

std::optional<uint32_t> ContactLinks::Of(const ContactStoreKey& store) const {
  for (const Value& value : m_values) {
    if (value.Names(store)) return value.m_dwValue;
  }
  return std::nullopt;
}

std::optional<uint32_t> ContactLinks::Bare() const {
  for (const Value& value : m_values) {
    if (value.m_bKnown && value.m_bBare) return value.m_dwValue;
  }
  return std::nullopt;
}

void ContactLinks::Set(const ContactStoreKey& store, uint32_t value) {
  for (Value& existing : m_values) {
    // Only the first value that names the store is updated; otherwise a new value is appended for
    // that store.
    if (existing.Names(store)) {
      existing.m_dwValue = value;
      return;
    }
  }
  Value added;
  added.m_strDeviceId = store.m_strDeviceId;
  added.m_qwGeneration = store.m_qwGeneration;
  added.m_dwValue = value;
  m_values.push_back(std::move(added));
}

bool ContactLinks::Remove(const ContactStoreKey& store) {
  const size_t before = m_values.size();
  // Every value naming the store goes, and the result says whether any did.
  std::erase_if(m_values, [&](const Value& value) { return value.Names(store); });
  return m_values.size() != before;
}

bool ContactLinks::RemoveBare() {
  const size_t before = m_values.size();
  std::erase_if(m_values, [](const Value& value) { return value.m_bKnown && value.m_bBare; });
  return m_values.size() != before;
}

bool ContactLinks::RemoveHandheld(const std::string& deviceId) {
  const size_t before = m_values.size();
  std::erase_if(m_values, [&](const Value& value) {
    // Bare values go too, since they name no device; this removes every generation of that device.
    return value.m_bKnown && (value.m_bBare || platform::EqualsNoCase(value.m_strDeviceId, deviceId));
  });
  return m_values.size() != before;
}

bool ContactLinks::NamesAnotherStoreOf(const ContactStoreKey& store) const {
  return std::any_of(m_values.begin(), m_values.end(), [&](const Value& value) {
    // Only values of the same device whose generation is non-zero and differs from the store's
    // count.
    return value.m_bKnown && !value.m_bBare && value.m_qwGeneration != 0 &&
           value.m_qwGeneration != store.m_qwGeneration && platform::EqualsNoCase(value.m_strDeviceId, store.m_strDeviceId);
  });
}

void ContactLinks::MoveOn(const ContactStoreKey& store, uint32_t from, uint32_t to) {
  for (Value& value : m_values) {
    // Every known value except the store's own, bare ones included, that is at or above from
    // becomes exactly to. With from 100 and to 5, both 100 and 250 become 5.
    if (value.m_bKnown && !value.Names(store) && value.m_dwValue >= from) value.m_dwValue = to;
  }
}
