// The memory file: a growable buffer with a position.

#include "platform/memfile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/error.h"

namespace platform {

// A grow step of zero is raised to one, so the rounding in GrowBuffer always has a nonzero
// divisor.
CMemFile::CMemFile(UINT nGrowBytes) : m_nGrowBytes(nGrowBytes == 0 ? 1 : nGrowBytes) {}

CMemFile::~CMemFile() = default;

// Returns true with nothing changed when the buffer already holds nNewSize bytes; otherwise moves
// the file's bytes into a larger buffer. Example: buffer 1000, step 1024, request 1200 gives
// max(1200, 1500) = 1500, rounded up to 2048.
bool CMemFile::GrowBuffer(ULONGLONG nNewSize) {
  if (nNewSize <= m_nBufferSize) return true;
  // Whole growth steps, and at least half again what the buffer holds.
  ULONGLONG target = std::max(nNewSize, m_nBufferSize + m_nBufferSize / 2);
  const ULONGLONG step = m_nGrowBytes;
  // Adding the step could wrap, so the exact size is taken without rounding.
  if (target > SIZE_MAX - step) target = nNewSize;  // no room for rounding
  else target = (target + step - 1) / step * step;
  // A size beyond what size_t can hold is refused before the cast below would cut it.
  if (target > SIZE_MAX || target < nNewSize) return false;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[static_cast<size_t>(target)]);
  if (!buffer && target > nNewSize) {
    target = nNewSize;  // the generous size failed; try the exact one
    buffer.reset(new (std::nothrow) BYTE[static_cast<size_t>(target)]);
  }
  if (!buffer) return false;
  // Only the file's bytes are copied; the capacity past them holds no set data until Write or
  // SetLength zero-fills it.
  if (m_nFileSize > 0) std::memcpy(buffer.get(), m_pBuffer.get(), static_cast<size_t>(m_nFileSize));
  m_pBuffer = std::move(buffer);
  m_nBufferSize = target;
  return true;
}

UINT CMemFile::Read(void* lpBuf, UINT nCount) {
  // Reading at or past the end, also after a Seek beyond it, yields 0 and leaves the position
  // where it is.
  if (nCount == 0 || m_nPosition >= m_nFileSize || lpBuf == nullptr) return 0;
  const UINT n = static_cast<UINT>(std::min<ULONGLONG>(nCount, m_nFileSize - m_nPosition));
  std::memcpy(lpBuf, m_pBuffer.get() + m_nPosition, n);
  m_nPosition += n;
  return n;
}

BOOL CMemFile::Write(const void* lpBuf, UINT nCount) {
  if (nCount == 0) return TRUE;
  if (lpBuf == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ULONGLONG newEnd = m_nPosition + nCount;
  // A sum smaller than the position means the addition wrapped.
  if (newEnd < m_nPosition || !GrowBuffer(newEnd)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // After a Seek past the end, the gap between the old end and the position is zero-filled, so it
  // reads back as zeros.
  if (m_nPosition > m_nFileSize) {
    std::memset(m_pBuffer.get() + m_nFileSize, 0, static_cast<size_t>(m_nPosition - m_nFileSize));
  }
  std::memcpy(m_pBuffer.get() + m_nPosition, lpBuf, nCount);
  m_nPosition = newEnd;
  m_nFileSize = std::max(m_nFileSize, newEnd);
  return TRUE;
}

LONGLONG CMemFile::Seek(LONGLONG lOff, UINT nFrom) {
  LONGLONG base = 0;
  switch (nFrom) {
    case begin: base = 0; break;
    case current: base = static_cast<LONGLONG>(m_nPosition); break;
    case end: base = static_cast<LONGLONG>(m_nFileSize); break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
  }
  LONGLONG target = 0;
  // A seek past the end is allowed; only a negative or overflowing target fails, and the position
  // is then unchanged.
  if (__builtin_add_overflow(base, lOff, &target) || target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return -1;
  }
  m_nPosition = static_cast<ULONGLONG>(target);
  return target;
}

// Growing zero-fills the new tail; shrinking keeps the buffer's capacity and pulls the position
// back to the new end.
BOOL CMemFile::SetLength(ULONGLONG dwNewLen) {
  if (dwNewLen > m_nFileSize) {
    if (!GrowBuffer(dwNewLen)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    std::memset(m_pBuffer.get() + m_nFileSize, 0, static_cast<size_t>(dwNewLen - m_nFileSize));
  }
  m_nFileSize = dwNewLen;
  if (m_nPosition > m_nFileSize) m_nPosition = m_nFileSize;
  return TRUE;
}

// Frees the buffer and zeroes sizes and position, so the object can be written again from empty.
void CMemFile::Close() {
  m_pBuffer.reset();
  m_nBufferSize = 0;
  m_nFileSize = 0;
  m_nPosition = 0;
}

}  // namespace platform
