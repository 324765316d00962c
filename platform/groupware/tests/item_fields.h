#pragma once
// An item's field in the post office as a text or a flag, for the tests that
// check what a synchronization wrote there.

#include <cstdint>
#include <string>
#include <variant>

#include "platform/postoffice.h"

// The field's text; "" when it holds no text.
inline std::string ItemText(platform::gw::PostOffice& po, int64_t id, platform::gw::ItemField field) {
  const platform::gw::FieldValue value = po.GetItemField(id, field);
  return std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : std::string();
}

// Whether the field holds a number other than 0.
inline bool ItemFlag(platform::gw::PostOffice& po, int64_t id, platform::gw::ItemField field) {
  const platform::gw::FieldValue value = po.GetItemField(id, field);
  return std::holds_alternative<int64_t>(value) && std::get<int64_t>(value) != 0;
}
