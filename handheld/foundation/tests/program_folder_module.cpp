// A library for the data part's tests: it answers its own folder as the
// handheld utility library finds it.

#include <string>

#include "pdafoundation/file_functions.h"

extern "C" __attribute__((visibility("default"))) const char16_t* kv_module_program_directory() {
  static std::u16string directory;
  directory = PdaGetProgramDirectory(1);
  return directory.c_str();
}
