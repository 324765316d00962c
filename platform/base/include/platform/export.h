#pragma once
// What the platform layer's shared libraries export.
//
// The layer stands in for the operating system, and a process has one: its
// libraries (base, files, registry, system, datetime, messages, ui, resources,
// com) are shared libraries loaded once per process. Every declaration of
// their public API carries PLATFORM_API; everything else they define stays
// hidden (the tree compiles with hidden visibility). Inline functions and
// templates of the headers are not marked: they are compiled into each
// module that uses them.

#define PLATFORM_API __attribute__((visibility("default")))
