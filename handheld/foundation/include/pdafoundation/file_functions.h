#pragma once
// File, directory and path functions of the handheld utility library, on
// the handheld machine's file system (paths are handheld Windows paths such
// as "\My Documents\a.txt").
//
// Functions that can fail return 1 or 0 (or an empty text); those with a
// report or ask flag show their messages through PdaMessageBox with the
// application title. Path functions work on the text only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/memfile.h"
#include "platform/module.h"

// ---- Program and file information -------------------------------------------

// The directory of the running module's file: the program's, or a library's
// own when the library runs under a host program (a Today item, a remote-call
// library). Exactly one trailing "\" when bTrailingBackslash is set and none
// otherwise; empty when the file cannot be had or does not lie on the
// handheld.
std::u16string PdaGetProgramDirectory(int bTrailingBackslash);
// The running module's file (as above) with its full path; empty when it
// cannot be had.
std::u16string PdaGetProgramPath();
// The attribute bits of a file or directory (the low byte as stored), or -1
// when its status cannot be read.
int PdaGetFileAttributes(const std::u16string& path);
// Toggles the given attribute bits; 0 clears them all. 1 on success.
int PdaToggleFileAttributes(const std::u16string& path, uint32_t bits);
// The system's text for the calling thread's last error code.
std::u16string PdaGetLastErrorText();
// The size of a file in bytes, or -1 when it cannot be read.
int64_t PdaGetFileSize(const std::u16string& path);
// The size of a file as a number text with thousands separators; empty when
// it cannot be read.
std::u16string PdaFormatFileSize(const std::u16string& path);
// The free space of the file system holding `path` as a number text; empty
// when it cannot be read.
std::u16string PdaFormatFreeSpace(const std::u16string& path);

// ---- Paths (text only) ----------------------------------------------------------

// Splits a path at its last "\" and last "."; each part holds up to 255
// characters. The directory is the whole path when there is no "\" after the
// first character, the file name the whole path when there is no "\", the
// extension the whole path when there is no "." after the first character.
// Any output may be null.
void PdaSplitPath(std::u16string_view path, std::u16string* directory, std::u16string* fileName,
                  std::u16string* extension);
// The file name with its extension, as PdaSplitPath gives it.
std::u16string PdaGetFileName(std::u16string_view path);
// The file name without its extension.
std::u16string PdaGetFileTitle(std::u16string_view path);
// The directory part with or without one trailing "\"; empty for an empty path.
std::u16string PdaGetDirectory(std::u16string_view path, int bTrailingBackslash);
// Appends "\" unless the text is empty or already ends with one.
std::u16string PdaAddBackslash(std::u16string_view text);
// Removes one trailing "\" when the text is longer than 3 characters, or
// always when bForce is set.
std::u16string PdaRemoveBackslash(std::u16string_view text, int bForce = 0);
// "\\server" of a path "\\server\share\..."; empty for other paths.
std::u16string PdaGetUncServer(std::u16string_view path);
// A command line's program (quoted, or up to the first space) and the rest
// (without the spaces that separate it).
std::u16string PdaGetCommandProgram(std::u16string_view commandLine);
std::u16string PdaGetCommandArguments(std::u16string_view commandLine);

// ---- Existence and directories ------------------------------------------------

// True when a file or directory of that name exists (and is a directory when
// bMustBeDirectory is set). Double quotes and one trailing "\" are ignored;
// an empty path is false.
bool PdaPathExists(const std::u16string& path, int bMustBeDirectory = 0);
bool PdaIsDirectory(const std::u16string& path);
// 1 when the path is an existing directory; 0 when it is empty, exists as a
// file, or bCreate is off; otherwise asks first (bAsk) and creates it.
int PdaEnsureDirectory(const std::u16string& path, int bAsk, int bCreate);
// Applies PdaEnsureDirectory to every level of the path, asking (bAsk) only
// for the whole path; the result is that of the whole path.
int PdaCreateDirectoryPath(const std::u16string& path, int bAsk, int bCreate);
// 1 deleted; 0 failed, with a message when bReport is set.
int PdaDeleteFile(const std::u16string& path, int bReport);
// Renames a file or directory; 1 on success.
int PdaRenameFile(const std::u16string& from, const std::u16string& to);
// The system's temporary folder with a trailing "\"; empty on failure.
std::u16string PdaGetTempPath();
// The first name directory + prefix + "}" + a four-digit counter from 1 +
// ".tmp" that does not exist yet, in the given directory or the temporary
// folder when that is empty or missing; empty when none is free.
std::u16string PdaGetTempFileName(const std::u16string& directory, const std::u16string& prefix);

// ---- Listing -----------------------------------------------------------------

// The name of the first entry matching a pattern; empty when there is none.
std::u16string PdaFindFirstFileName(const std::u16string& pattern);
// Appends the names of the files (not directories) matching a pattern.
// Returns the number added.
int PdaListFiles(const std::u16string& pattern, std::vector<std::u16string>& names);
// Appends the names of the sub-directories of a directory, without "." and "..".
int PdaListSubdirectories(const std::u16string& directory, std::vector<std::u16string>& names);
// Deletes the files of a directory, then its sub-directories depth first,
// then the directory itself unless bKeepDirectory is set. 1 when everything
// went.
int PdaDeleteTree(const std::u16string& directory, int bKeepDirectory = 0);

// ---- Copying -------------------------------------------------------------------

// Copies a file, a directory, or a pattern with "*" to a file or directory.
// Messages appear only with bReport; bAsk asks before creating the
// destination directory and before replacing a file; bRecurse copies
// sub-directories; bOnlyNewer copies over an existing file only when the
// source was last written on a later day. Non-zero on success.
int PdaCopyFile(const std::u16string& source, const std::u16string& destination, int bReport = 1,
                int bRecurse = 0, int bAsk = 0, int bOnlyNewer = 0);
// As PdaCopyFile with asking always on.
int PdaCopyFiles(const std::u16string& source, const std::u16string& destination, int bRecurse, int bReport,
                 int bOnlyNewer = 0);
// Copies, then deletes the source file (with its report on).
int PdaMoveFile(const std::u16string& source, const std::u16string& destination, int bReport = 1);
// Copies up to `count` bytes (0: to the end) between two open files from
// their current positions. 1 on success.
int PdaCopyFileData(platform::HANDLE from, platform::HANDLE to, uint64_t count = 0);

// ---- Memory files ----------------------------------------------------------------

// Reads up to `count` bytes (0: the file's length) from `position` into the
// memory file from its start, then rewinds it. With bMustExist the file must
// exist first. 1 on success.
int PdaLoadFileToMemory(const std::u16string& path, platform::CMemFile* memory, uint64_t position = 0,
                        uint64_t count = 0, int bMustExist = 1);
// Writes everything from the memory file's position to its end into the
// file. mode 0 truncates the file and writes from its start; mode -1 appends
// at its end; another mode keeps the file and writes from offset `mode`.
// `count` (0: the memory file's length) is the size of the copy buffer. The
// memory file's position is restored. 1 on success.
int PdaSaveFileFromMemory(platform::CMemFile* memory, const std::u16string& path, uint64_t position = 0,
                          uint64_t count = 0, int mode = 0);

// ---- Libraries ---------------------------------------------------------------------

// Loads a library of the handheld by name or path; null on failure.
platform::HMODULE PdaLoadLibrary(const std::u16string& name);
