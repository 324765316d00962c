/*
 * Tests the Windows-style file calls over host folders: CreateFile dispositions and failure codes,
 * reads, writes and seeks through one file position, positioned reads and writes that leave that
 * position alone, access checks, time stamps shifted by a machine's clock, and the File wrapper's
 * open modes. Each test runs on the TempMachines fixture, whose m_driveC and m_device folders back
 * drive C: and the handheld root. Results are checked both through the emulated calls and by
 * reading the host files directly with readHost. Failures are reported through GetLastError, so
 * most checks pair a return value with the expected error code.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>

#include "platform/datetime.h"
#include "platform/error.h"
#include "platform/find.h"
#include "platform/machine.h"

#include "platform/testing/machines.h"

namespace platform {
namespace {

using FileTest = testing::TempMachines;

// Closes its handle on scope exit unless it holds INVALID_HANDLE_VALUE, so a failed open needs no
// cleanup, and a test that clears h takes over the close itself.
struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

TEST_F(FileTest, DispositionsCreateOpenOrTruncateAsOnTheOriginals) {
  struct Case {
    DWORD disposition;
    // Whether a file holding "hello" is written under the mixed-case host name Case.txt before the
    // call.
    bool exists;
    bool opens;
    uint32_t error;     // last error after the call
    const char* after;  // file content afterwards, null: no file
  };
  const Case cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "hello"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "hello"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "hello"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const Case& c : cases) {
    const std::string host = m_driveC + "/Case.txt";
    // Starts every case without the host file that an earlier existing case wrote.
    std::filesystem::remove(host);
    if (c.exists) writeHost(host, "hello");
    // A sentinel no case expects, so a successful call must set ERROR_SUCCESS itself rather than
    // pass on an untouched last error.
    SetLastError(12345);
    // The path differs in case from Case.txt, so the existing cases also show that the lookup
    // ignores case.
    Handle file{CreateFile(std::string("C:\\case.TXT"), GENERIC_READ | GENERIC_WRITE, 0, c.disposition)};
    const std::string label = "disposition " + std::to_string(c.disposition) + (c.exists ? " existing" : " missing");
    EXPECT_EQ(file.h != INVALID_HANDLE_VALUE, c.opens) << label;
    // CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file yet report ERROR_ALREADY_EXISTS,
    // while a refused CREATE_NEW reports ERROR_FILE_EXISTS.
    EXPECT_EQ(GetLastError(), c.error) << label;
    // An opened file keeps its own name, a created one the case it was given.
    const std::string actual = c.exists ? host : m_driveC + "/case.TXT";
    // A null after means no host file, which holds for OPEN_EXISTING and TRUNCATE_EXISTING on a
    // missing file.
    EXPECT_EQ(hostExists(actual), c.after != nullptr) << label;
    if (c.after) {
      EXPECT_EQ(readHost(actual), c.after) << label;
    }
    // Removes a file created under the lower-case name so the next case starts without it.
    std::filesystem::remove(m_driveC + "/case.TXT");
  }
}

TEST_F(FileTest, OpenFailuresSayWhy) {
  writeHost(m_driveC + "/ro.txt", "keep");
  ::chmod((m_driveC + "/ro.txt").c_str(), 0444);
  struct Case {
    const char* path;
    DWORD access;
    DWORD disposition;
    uint32_t error;
  };
  // Folders and the drive root cannot be opened as files; on the read-only file anything that
  // writes or truncates is denied, while truncation asked with read access only, or disposition 9,
  // outside the five named ones, is a bad parameter.
  const Case cases[] = {
      {"C:\\NoFolder\\x.txt", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {"C:\\NoFolder\\x.txt", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"C:\\Temp", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"C:\\", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"C:\\ro.txt", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"C:\\ro.txt", GENERIC_READ, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {"C:\\ro.txt", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
      {"C:\\ro.txt", GENERIC_READ, 9, ERROR_INVALID_PARAMETER},
      {"Q:\\x.txt", GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_DRIVE},
  };
  for (const Case& c : cases) {
    Handle file{CreateFile(std::string(c.path), c.access, FILE_SHARE_READ, c.disposition)};
    EXPECT_EQ(file.h, INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // None of the refused opens may have created, truncated or written the read-only file.
  EXPECT_EQ(readHost(m_driveC + "/ro.txt"), "keep");
  EXPECT_EQ(FormatErrorText(ERROR_PATH_NOT_FOUND), "The system cannot find the path specified.");
  // Reading it stays allowed, and the upper-case name still finds the host file ro.txt.
  Handle reader{CreateFile(std::string("C:\\RO.TXT"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
  EXPECT_NE(reader.h, INVALID_HANDLE_VALUE);
}

TEST_F(FileTest, ReadsWritesAndSeeksMoveOneFilePosition) {
  Handle file{CreateFile(std::string("C:\\data.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW)};
  ASSERT_NE(file.h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file.h, "hello world", 11, &done));
  EXPECT_EQ(done, 11u);

  // Offset 6 is the 'w'; reading 3 bytes leaves the position at 9, so moving back 2 gives 7.
  EXPECT_EQ(SetFilePointer(file.h, 6, nullptr, FILE_BEGIN), 6u);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(file.h, buffer, 3, &done));
  EXPECT_EQ(std::string(buffer, done), "wor");
  EXPECT_EQ(SetFilePointer(file.h, -2, nullptr, FILE_CURRENT), 7u);
  // A read across the end gives what is there, then nothing, and succeeds.
  ASSERT_TRUE(ReadFile(file.h, buffer, sizeof buffer, &done));
  // From 7 only the four bytes at 7 to 10 remain.
  EXPECT_EQ(std::string(buffer, done), "orld");
  ASSERT_TRUE(ReadFile(file.h, buffer, sizeof buffer, &done));
  EXPECT_EQ(done, 0u);

  // The file holds 11 bytes, so 5 before the end is 6.
  EXPECT_EQ(SetFilePointer(file.h, -5, nullptr, FILE_END), 6u);
  // Before the start: fails and the position stays.
  EXPECT_EQ(SetFilePointer(file.h, -7, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  int64_t position = -1;
  // From the end, 11 - 12 = -1 is also before the start, and the position is still 6 afterwards.
  EXPECT_FALSE(SetFilePointerEx(file.h, -12, &position, FILE_END));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  ASSERT_TRUE(SetFilePointerEx(file.h, 0, &position, FILE_CURRENT));
  EXPECT_EQ(position, 6);
  // 7 is none of the three move methods FILE_BEGIN, FILE_CURRENT and FILE_END.
  EXPECT_EQ(SetFilePointer(file.h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // Writing past the end leaves zeros in the gap; SetEndOfFile cuts.
  ASSERT_TRUE(SetFilePointerEx(file.h, 13, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(file.h, "!", 1, &done));
  // Offsets 11 and 12 were never written, so the 14-byte file holds two zero bytes before the '!'
  // at 13.
  EXPECT_EQ(readHost(m_driveC + "/data.bin"), std::string("hello world\0\0!", 14));
  ASSERT_TRUE(SetFilePointerEx(file.h, 5, nullptr, FILE_BEGIN));
  // Cuts the file at the position, 5, leaving "hello".
  ASSERT_TRUE(SetEndOfFile(file.h));
  // Primed with 99 so the check shows GetFileSize writes the high half, 0 for a 5-byte file.
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(file.h, &high), 5u);
  EXPECT_EQ(high, 0u);
  EXPECT_TRUE(FlushFileBuffers(file.h));
}

TEST_F(FileTest, ReadsAndWritesAtAnOffsetLeaveTheFilePositionAlone) {
  Handle file{CreateFile(std::string("C:\\at.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW)};
  ASSERT_NE(file.h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file.h, "hello world", 11, &done));
  // The position is parked at 2 so the later ReadFile can show the positioned calls did not move
  // it.
  ASSERT_EQ(SetFilePointer(file.h, 2, nullptr, FILE_BEGIN), 2u);

  char buffer[16] = {};
  ASSERT_TRUE(ReadFileAt(file.h, buffer, 5, 6, &done));
  EXPECT_EQ(std::string(buffer, done), "world");
  // Across the end: what is there; at or past the end: nothing, and success.
  ASSERT_TRUE(ReadFileAt(file.h, buffer, sizeof buffer, 8, &done));
  // At offset 8 only three bytes are left.
  EXPECT_EQ(std::string(buffer, done), "rld");
  // Primed with 99 so a read at 400, past the 11-byte end, must report zero itself.
  done = 99;
  ASSERT_TRUE(ReadFileAt(file.h, buffer, sizeof buffer, 400, &done));
  EXPECT_EQ(done, 0u);

  // A write past the end leaves zeros in the gap.
  ASSERT_TRUE(WriteFileAt(file.h, "!!", 2, 13, &done));
  EXPECT_EQ(done, 2u);
  // The write at 13 grows the 11-byte file to 15, with zeros at 11 and 12.
  EXPECT_EQ(readHost(m_driveC + "/at.bin"), std::string("hello world\0\0!!", 15));

  // The ordinary calls go on from where the position was left.
  ASSERT_TRUE(ReadFile(file.h, buffer, 3, &done));
  // The position set to 2 survived every positioned call, so the next three bytes are "llo".
  EXPECT_EQ(std::string(buffer, done), "llo");

  File owner;
  ASSERT_TRUE(owner.Open(std::string("C:\\at.bin"), File::OpenMode::ReadOnlyShared));
  // A fresh File starts at position 0, and ReadAt leaves it there, as the zero-distance Seek
  // reports.
  ASSERT_TRUE(owner.ReadAt(0, buffer, 5, done));
  EXPECT_EQ(std::string(buffer, done), "hello");
  uint64_t position = 99;
  ASSERT_TRUE(owner.Seek(0, FILE_CURRENT, &position));
  EXPECT_EQ(position, 0u);

  // Refusals: access, an offset no transfer can reach, a stale handle.
  EXPECT_FALSE(owner.WriteAt(0, "x", 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // UINT64_MAX - 1 plus 4 bytes would run past the largest 64-bit offset.
  EXPECT_FALSE(ReadFileAt(file.h, buffer, 4, UINT64_MAX - 1, &done));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // 2^63 is one past the largest signed 64-bit value.
  EXPECT_FALSE(WriteFileAt(file.h, "x", 1, uint64_t{1} << 63, &done));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The raw handle is kept across Close to show that positioned reads on it then fail with
  // ERROR_INVALID_HANDLE.
  HANDLE stale = owner.Handle();
  ASSERT_TRUE(owner.Close());
  EXPECT_FALSE(ReadFileAt(stale, buffer, 1, 0, &done));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // None of the refused calls changed the file.
  EXPECT_EQ(readHost(m_driveC + "/at.bin"), std::string("hello world\0\0!!", 15));
}

TEST_F(FileTest, ThirtyTwoBitSeeksStopBelowFourGigabytesAndTheWideFormGoesOn) {
  Handle file{CreateFile(std::string("C:\\sparse.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW)};
  ASSERT_NE(file.h, INVALID_HANDLE_VALUE);
  // 0x7FFFFFFF is the largest positive LONG, so two steps of it reach 0xFFFFFFFE.
  EXPECT_EQ(SetFilePointer(file.h, 0x7FFFFFFF, nullptr, FILE_BEGIN), 0x7FFFFFFFu);
  EXPECT_EQ(SetFilePointer(file.h, 0x7FFFFFFF, nullptr, FILE_CURRENT), 0xFFFFFFFEu);
  // One more would land on 0xFFFFFFFF, which equals INVALID_SET_FILE_POINTER; without a high half
  // the narrow call is expected to refuse it.
  EXPECT_EQ(SetFilePointer(file.h, 1, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  LONG high = 1;  // 4 GiB + 0xFFFFFFFF: a low half that looks like the failure value
  // With a high half the low result 0xFFFFFFFF is a success, told apart from failure only by
  // ERROR_SUCCESS and high staying 1.
  EXPECT_EQ(SetFilePointer(file.h, static_cast<LONG>(0xFFFFFFFF), &high, FILE_BEGIN), 0xFFFFFFFFu);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(high, 1);
  high = -1;  // -1 as a 64-bit distance
  // 0x1FFFFFFFF - 1 = 0x1FFFFFFFE: low half 0xFFFFFFFE, high half 1.
  EXPECT_EQ(SetFilePointer(file.h, -1, &high, FILE_CURRENT), 0xFFFFFFFEu);
  EXPECT_EQ(high, 1);
  int64_t size = -1;
  ASSERT_TRUE(GetFileSizeEx(file.h, &size));
  EXPECT_EQ(size, 0);  // seeking alone does not grow the file
}

TEST_F(FileTest, HandlesRefuseWhatTheirAccessDoesNotAllow) {
  writeHost(m_driveC + "/a.txt", "abc");
  Handle reader{CreateFile(std::string("C:\\a.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
  Handle writer{CreateFile(std::string("C:\\a.txt"), GENERIC_WRITE, FILE_SHARE_WRITE, OPEN_EXISTING)};
  char buffer[4];
  // Primed with 7 so the check shows a refused write still sets the count to 0.
  DWORD done = 7;
  EXPECT_FALSE(WriteFile(reader.h, "x", 1, &done));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(SetEndOfFile(reader.h));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ReadFile(writer.h, buffer, 1, &done));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The refused calls left the content as written.
  EXPECT_EQ(readHost(m_driveC + "/a.txt"), "abc");

  // A closed handle is dead for good, also for a second close.
  HANDLE closed = reader.h;
  // Cleared first so Handle's destructor does not close it again.
  reader.h = INVALID_HANDLE_VALUE;
  EXPECT_TRUE(CloseHandle(closed));
  EXPECT_FALSE(ReadFile(closed, buffer, 1, &done));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // INVALID_HANDLE_VALUE itself is refused too, and the text shown is that of
  // ERROR_INVALID_HANDLE.
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_EQ(FormatErrorText(GetLastError()), "The handle is invalid.");
}

TEST_F(FileTest, AReadOnlyFileCanBeWrittenThroughTheHandleThatCreatedIt) {
  // Created read-only with write access; the write through this handle, passing nullptr for the
  // count, still succeeds.
  Handle file{CreateFile(std::string("C:\\made.txt"), GENERIC_WRITE, 0, CREATE_NEW,
                         FILE_ATTRIBUTE_READONLY)};
  ASSERT_NE(file.h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteFile(file.h, "data", 4, nullptr));
  // A later open for writing sees the read-only file and is denied.
  Handle again{CreateFile(std::string("C:\\made.txt"), GENERIC_WRITE, 0, OPEN_EXISTING)};
  EXPECT_EQ(again.h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileTest, LastWriteTimeRoundTripsInHundredNanosecondUnits) {
  Handle file{CreateFile(std::string("C:\\t.txt"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW)};
  ASSERT_NE(file.h, INVALID_HANDLE_VALUE);
  // 2004-05-06 07:08:09.1234567 UTC.
  const FILETIME written = FileTimeFromUnix(1083827289, 123456700);
  // FILETIME counts 100 ns units from 1601: 1083827289 s plus the 11644473600 s from 1601 to 1970
  // is 12728300889 s, times 10^7 is 127283008890000000, and 123456700 ns adds 1234567 units.
  EXPECT_EQ(written.Value(), 127283008891234567ULL);
  ASSERT_TRUE(SetFileTime(file.h, nullptr, nullptr, &written));
  FILETIME creation, access, lastWrite;
  ASSERT_TRUE(GetFileTime(file.h, &creation, &access, &lastWrite));
  EXPECT_EQ(lastWrite.Value(), written.Value());
  // A zero time leaves the time as it is.
  const FILETIME zero{};
  ASSERT_TRUE(SetFileTime(file.h, nullptr, &zero, &zero));
  ASSERT_TRUE(GetFileTime(file.h, nullptr, nullptr, &lastWrite));
  EXPECT_EQ(lastWrite.Value(), written.Value());

  Handle reader{CreateFile(std::string("C:\\t.txt"), GENERIC_READ, 0, OPEN_EXISTING)};
  // Setting times needs write access, so a read-only handle is denied.
  EXPECT_FALSE(SetFileTime(reader.h, nullptr, nullptr, &written));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileTest, AMachinesClockStampsItsFiles) {
  // The handheld's clock runs an hour and a quarter ahead of the host's.
  testing::SetMachineClock(m_deviceHome, "", 4500);
  // Calls from here to the switch back run as the handheld, whose clock leads by 4500 seconds.
  SetProcessMachine(Machine::Handheld);
  Handle file{CreateFile(std::u16string(u"\\stamped.txt"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW)};
  ASSERT_NE(file.h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(WriteFile(file.h, "x", 1, nullptr));
  FILETIME now;
  // Read on the handheld's clock right after the write, for the closeness check below.
  GetSystemTimeAsFileTime(&now);
  FILETIME lastWrite;
  ASSERT_TRUE(GetFileTime(file.h, nullptr, nullptr, &lastWrite));
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFile(std::u16string(u"\\stamped.txt"), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  struct stat st {};
  // The host's own stamp is the base the stated time is checked against.
  ASSERT_EQ(::stat((m_device + "/stamped.txt").c_str(), &st), 0);
  SetProcessMachine(Machine::Desktop);
  // As the handheld states them: the host's stamp moved by its clock, the
  // time a reading of its clock gave then.
  EXPECT_EQ(lastWrite.Value(), FileTimeFromUnix(st.st_mtim.tv_sec + 4500, st.st_mtim.tv_nsec).Value());
  // The search record states the same time as the open handle.
  EXPECT_EQ(found.ftLastWriteTime.Value(), lastWrite.Value());
  // Within 20000000 units, 2 seconds, of the handheld's clock; the signed cast turns a stamp
  // slightly later than now into a negative difference instead of a huge unsigned one.
  EXPECT_LT(static_cast<int64_t>(now.Value() - lastWrite.Value()), 20000000LL);
  // A time set is the time stated afterwards.
  const FILETIME written = FileTimeFromUnix(1083827289, 123456700);
  SetProcessMachine(Machine::Handheld);
  ASSERT_TRUE(SetFileTime(file.h, nullptr, nullptr, &written));
  ASSERT_TRUE(GetFileTime(file.h, nullptr, nullptr, &lastWrite));
  SetProcessMachine(Machine::Desktop);
  EXPECT_EQ(lastWrite.Value(), written.Value());
  ASSERT_EQ(::stat((m_device + "/stamped.txt").c_str(), &st), 0);
  // Setting goes the other way: the host stamp is the stated time minus the 4500-second lead.
  EXPECT_EQ(st.st_mtim.tv_sec, 1083827289 - 4500);
}

TEST_F(FileTest, FileOpenModes) {
  writeHost(m_driveC + "/log.txt", "one\n");
  File file;
  // Append opens the existing file and writes after its four bytes.
  ASSERT_TRUE(file.Open(std::string("C:\\log.txt"), File::OpenMode::Append));
  ASSERT_TRUE(file.Write("two\n", 4));
  file.Close();
  EXPECT_EQ(readHost(m_driveC + "/log.txt"), "one\ntwo\n");

  // CreateOrOpenShared opens the existing 8-byte file without truncating it.
  ASSERT_TRUE(file.Open(std::string("C:\\log.txt"), File::OpenMode::CreateOrOpenShared));
  uint64_t length = 0;
  ASSERT_TRUE(file.GetLength(length));
  EXPECT_EQ(length, 8u);
  uint64_t position = 0;
  // 8 - 4 = 4, the start of "two\n".
  ASSERT_TRUE(file.Seek(-4, FILE_END, &position));
  EXPECT_EQ(position, 4u);
  char buffer[8];
  DWORD done = 0;
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, done));
  EXPECT_EQ(std::string(buffer, done), "two\n");
  // SetLength(3) cuts the file to "one".
  ASSERT_TRUE(file.SetLength(3));
  ASSERT_TRUE(file.Flush());
  EXPECT_EQ(readHost(m_driveC + "/log.txt"), "one");

  // Open on a File that is already open replaces its handle, here with a read-only one that
  // refuses the write.
  ASSERT_TRUE(file.Open(std::string("C:\\log.txt"), File::OpenMode::ReadOnlyShared));
  EXPECT_FALSE(file.Write("x", 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(file.SetLength(0));

  // Moving hands the open handle over and leaves the source closed.
  File moved = std::move(file);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  // CreateAndTruncate empties the file through the moved-to object.
  ASSERT_TRUE(moved.Open(std::string("C:\\log.txt"), File::OpenMode::CreateAndTruncate));
  ASSERT_TRUE(moved.GetLength(length));
  EXPECT_EQ(length, 0u);

  // The moved-from object can be opened again; a missing file fails with ERROR_FILE_NOT_FOUND and
  // leaves it closed.
  EXPECT_FALSE(file.Open(std::string("C:\\absent.txt"), File::OpenMode::ReadOnlyShared));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(file.IsOpen());
}

// With FILE_FLAG_REGULAR_ONLY a pipe (no peer on its other end), a link to
// one and a device are refused at once, in every mode; a file that holds
// bytes opens as without the flag, and one that is missing is created.
TEST_F(FileTest, TheRegularOnlyFlagRefusesPipesAndDevicesWithoutWaiting) {
  // A FIFO with no writer: a plain open of it for reading would wait for a peer.
  ASSERT_EQ(::mkfifo((m_driveC + "/pipe").c_str(), 0600), 0);
  // The link points at the FIFO, so following it must be refused as well.
  std::filesystem::create_symlink(m_driveC + "/pipe", m_driveC + "/link");
  writeHost(m_driveC + "/plain.txt", "bytes");
  const std::string null = "Z:\\dev\\null";
  struct Case {
    std::string path;
    File::OpenMode mode;
    bool opens;
  };
  const Case cases[] = {
      {"C:\\pipe", File::OpenMode::ReadOnlyShared, false},
      {"C:\\pipe", File::OpenMode::Append, false},
      {"C:\\pipe", File::OpenMode::CreateOrOpenShared, false},
      {"C:\\pipe", File::OpenMode::CreateAndTruncate, false},
      {"C:\\link", File::OpenMode::ReadOnlyShared, false},
      {"C:\\link", File::OpenMode::Append, false},
      {null, File::OpenMode::ReadOnlyShared, false},
      {"C:\\plain.txt", File::OpenMode::ReadOnlyShared, true},
      {"C:\\plain.txt", File::OpenMode::Append, true},
      {"C:\\new.txt", File::OpenMode::Append, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " mode " + std::to_string(static_cast<int>(c.mode)));
    // Each open runs on its own thread, so an open that blocks on the FIFO shows as a timeout
    // instead of hanging the test.
    auto opening = std::async(std::launch::async, [&c] {
      File file;
      const bool opened = file.Open(c.path, c.mode, FILE_FLAG_REGULAR_ONLY);
      // GetLastError is read on the opening thread, right after the failed Open.
      return std::make_pair(opened, opened ? ERROR_SUCCESS : GetLastError());
    });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the open waits for the pipe's peer";
      // A writer lets the waiting open go.
      const int fd = ::open((m_driveC + "/pipe").c_str(), O_WRONLY | O_NONBLOCK);
      opening.wait();
      if (fd >= 0) ::close(fd);
      // The result of a released open is not judged; the failure is already recorded.
      continue;
    }
    const auto [opened, error] = opening.get();
    EXPECT_EQ(opened, c.opens);
    if (!c.opens) {
      // Every refusal reports ERROR_ACCESS_DENIED.
      EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    }
  }
  // The Append cases only opened the plain file, so its content is unchanged.
  EXPECT_EQ(readHost(m_driveC + "/plain.txt"), "bytes");
  // What the flag lets through reads and writes as usual.
  File file;
  ASSERT_TRUE(file.Open(std::string("C:\\plain.txt"), File::OpenMode::Append, FILE_FLAG_REGULAR_ONLY));
  ASSERT_TRUE(file.Write("+", 1));
  file.Close();
  EXPECT_EQ(readHost(m_driveC + "/plain.txt"), "bytes+");
}

TEST_F(FileTest, HandheldPathsOpenFilesUnderTheDeviceRoot) {
  File file;
  // A wide path rooted with a backslash and no drive resolves under m_device, and the non-ASCII
  // name is kept as given.
  ASSERT_TRUE(file.Open(std::u16string(u"\\Temp\\Übersicht.txt"), File::OpenMode::CreateAndTruncate));
  ASSERT_TRUE(file.Write("hh", 2));
  file.Close();
  EXPECT_EQ(readHost(m_device + "/Temp/Übersicht.txt"), "hh");
  // Different case in both the folder and the non-ASCII name still finds the file, so Ü and ü
  // compare equal.
  ASSERT_TRUE(file.Open(std::u16string(u"\\TEMP\\übersicht.TXT"), File::OpenMode::ReadOnlyShared));
}

}  // namespace
}  // namespace platform
