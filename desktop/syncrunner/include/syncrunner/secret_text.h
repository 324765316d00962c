#pragma once
// A text that holds a secret (a groupware password). Its bytes are wiped
// before its memory goes back to the heap: when it is given a new value,
// cleared, moved from, and when it is destroyed, so a job or a copy of the
// settings leaves no password behind in freed memory.
//
// It reads as a const std::string; every change goes through its own
// operations, so no plain string ever owns its buffer.

#include <cstddef>
#include <string>
#include <string_view>

class SecretText {
 public:
  SecretText() = default;
  SecretText(std::string_view text);  // NOLINT: assigned from plain texts like a string
  SecretText(const char* text);       // NOLINT
  SecretText(const std::string& text);  // NOLINT
  SecretText(const SecretText& other);
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(const SecretText& other);
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText& operator=(std::string_view text);
  SecretText& operator=(const char* text);
  SecretText& operator=(const std::string& text);
  ~SecretText();

  const std::string& str() const { return m_text; }
  operator const std::string&() const { return m_text; }  // NOLINT
  const char* c_str() const { return m_text.c_str(); }
  bool empty() const { return m_text.empty(); }
  size_t size() const { return m_text.size(); }
  // Wipes the text and leaves it empty.
  void clear();

  friend bool operator==(const SecretText& a, const SecretText& b) { return a.m_text == b.m_text; }
  friend bool operator==(const SecretText& a, std::string_view b) { return a.m_text == b; }
  friend bool operator==(const SecretText& a, const std::string& b) { return a.m_text == b; }
  friend bool operator==(const SecretText& a, const char* b) { return b != nullptr && a.m_text == b; }

 private:
  void assign(std::string_view text);
  std::string m_text;
};
