// A shared library for the module path tests: it tells where its own code is.

extern "C" __attribute__((visibility("default"))) const void* kv_files_fixture_address() {
  return reinterpret_cast<const void*>(&kv_files_fixture_address);
}
