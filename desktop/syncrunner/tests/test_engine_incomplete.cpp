// An engine library that lacks the Sync export: the worker must not run it.

class SyncSession;

extern "C" __attribute__((visibility("default"))) int Initialize(SyncSession*, int) { return 0; }
