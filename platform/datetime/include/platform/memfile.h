#pragma once
// A file kept in memory: a growable run of bytes with a position, as the
// class library's memory file. The buffer grows in steps of the growth size
// (and never by less than half of what it holds, so filling a large file a
// little at a time does not copy it over and over).
//
// Nothing here throws. A write or a length change for which no memory can be
// had returns FALSE, sets the last error to ERROR_NOT_ENOUGH_MEMORY and leaves
// the file exactly as it was; a seek before the start returns -1 with
// ERROR_NEGATIVE_SEEK and leaves the position where it was.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {


class PLATFORM_API CMemFile {
 public:
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  explicit CMemFile(UINT nGrowBytes = 1024);
  ~CMemFile();
  CMemFile(const CMemFile&) = delete;
  CMemFile& operator=(const CMemFile&) = delete;

  // Copies up to nCount bytes from the position on and moves past them;
  // returns the number copied, 0 at or beyond the end.
  UINT Read(void* lpBuf, UINT nCount);

  // Writes nCount bytes at the position and moves past them, growing the
  // file as needed; a position beyond the end first fills the gap with zeros.
  BOOL Write(const void* lpBuf, UINT nCount);

  // Moves the position relative to begin, current or end; the position may
  // lie beyond the end (the file grows on the next write). Returns the new
  // position, or -1 when it would lie before the start or nFrom is unknown.
  LONGLONG Seek(LONGLONG lOff, UINT nFrom);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return static_cast<ULONGLONG>(Seek(0, end)); }
  ULONGLONG GetPosition() const { return m_nPosition; }

  ULONGLONG GetLength() const { return m_nFileSize; }
  // Grows (with zeros) or cuts the file; a position beyond a new, shorter end
  // moves to that end.
  BOOL SetLength(ULONGLONG dwNewLen);

  void Flush() {}
  // Frees the memory: the file is empty at position 0 and usable again.
  void Close();

  // The bytes of the file (GetLength() of them); null while the file has
  // never held any.
  const BYTE* Data() const { return m_pBuffer.get(); }

 private:
  // Makes room for at least nNewSize bytes; false when no memory can be had.
  bool GrowBuffer(ULONGLONG nNewSize);

  UINT m_nGrowBytes;
  std::unique_ptr<BYTE[]> m_pBuffer;
  ULONGLONG m_nBufferSize = 0;
  ULONGLONG m_nFileSize = 0;
  ULONGLONG m_nPosition = 0;
};

}  // namespace platform
