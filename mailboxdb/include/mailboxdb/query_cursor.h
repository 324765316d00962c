#pragma once
// The place of a query in a sorted index: which entry it stands on, whether
// that entry's item was found, on which index it runs and how its items are
// read.

#include "platform/wintypes.h"

class QueryCursor {
 public:
  QueryCursor() = default;
  explicit QueryCursor(int indexType) : m_nIndexType(indexType) {}

  // The cursor stands on an entry of the sorted list.
  bool HasNode() const { return m_nPosition >= 0; }

  int m_bFound = 0;
  // Position of the current entry in the sorted list, counted from 0; -1
  // when the cursor stands on none. The position is the entry's node.
  int m_nPosition = -1;
  // The primary entry number held by the current entry (the item's record
  // number), valid while the cursor stands on an entry.
  platform::DWORD m_dwEntry = 0;
  int m_nIndexType = 0;
  int m_nReadMode = 1;  // 1 whole records, 2 heads only
};
