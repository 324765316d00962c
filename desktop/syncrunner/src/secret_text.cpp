#include "syncrunner/secret_text.h"

#include <sodium.h>

namespace {

// Zeroes every byte the string owns, its spare capacity included (a text
// that shrank keeps its old bytes there), and leaves it empty without giving
// the buffer back.
void wipeString(std::string& text) {
  text.resize(text.capacity());
  sodium_memzero(text.data(), text.size());
  text.clear();
}

}  // namespace

SecretText::SecretText(std::string_view text) { assign(text); }
SecretText::SecretText(const char* text) { assign(text ? std::string_view(text) : std::string_view()); }
SecretText::SecretText(const std::string& text) { assign(text); }
SecretText::SecretText(const SecretText& other) { assign(other.m_text); }

SecretText::SecretText(SecretText&& other) noexcept {
  // Copying and wiping the source keeps one owner of the bytes also where
  // the source's text lives inside the string object itself.
  assign(other.m_text);
  other.clear();
}

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) assign(other.m_text);
  return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    assign(other.m_text);
    other.clear();
  }
  return *this;
}

SecretText& SecretText::operator=(std::string_view text) {
  assign(text);
  return *this;
}

SecretText& SecretText::operator=(const char* text) {
  assign(text ? std::string_view(text) : std::string_view());
  return *this;
}

SecretText& SecretText::operator=(const std::string& text) {
  assign(text);
  return *this;
}

SecretText::~SecretText() { wipeString(m_text); }

void SecretText::clear() { wipeString(m_text); }

void SecretText::assign(std::string_view text) {
  // The old bytes are wiped first, so a buffer that the new value outgrows
  // is freed already zeroed. A text that overlaps our own is copied first.
  if (!text.empty() && text.data() >= m_text.data() && text.data() < m_text.data() + m_text.capacity()) {
    std::string copy(text);
    assign(copy);
    wipeString(copy);
    return;
  }
  wipeString(m_text);
  m_text.assign(text.data(), text.size());
}
