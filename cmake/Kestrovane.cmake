# Build conventions shared by every target of the tree.

option(KV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

find_program(KV_CCACHE ccache)
if(KV_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${KV_CCACHE})
endif()

add_compile_options(-Wall -Wextra)
if(KV_SANITIZE)
  # Object-model interfaces cross module boundaries as plain vtables, each
  # module with its own type information (hidden visibility), so the vptr
  # type check would flag every such call: it is left out.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Where programs and libraries find the platform layer's shared libraries:
# in their own folder, through the run path $ORIGIN, and else in the
# programs' folder of this build (bin/), for a program installed into a
# machine's folder by hard link or copy. The run path is written as DT_RPATH
# rather than RUNPATH, because a loader follows the DT_RPATH of the library
# that loaded a library as well: a plug-in copied into a machine's folder
# that needs a platform library its host has not loaded yet finds it through
# the run path of the module loader (libplatform_system.so in bin/).
# Libraries the host has loaded already are matched by their SONAME and
# never loaded twice.
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN;${CMAKE_BINARY_DIR}/bin")
add_link_options(LINKER:--disable-new-dtags)

include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fno-gnu-unique KV_HAVE_NO_GNU_UNIQUE)

# kv_platform_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A service of the platform layer that keeps process-wide state: a shared
# library (lib<name>.so, SONAME lib<name>.so), loaded once per process and
# never unloaded (-z nodelete), exporting what its headers mark PLATFORM_API
# (platform/export.h) and hiding the rest. include/ is public, src/ private.
function(kv_platform_library name)
  kv_library(${name} SHARED ${ARGN})
  target_link_options(${name} PRIVATE LINKER:-z,nodelete)
  kv_no_undefined(${name})
endfunction()

# kv_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A library of the system (foundations, groupware access, mailbox database,
# runner): static and hidden, so every program and plug-in that links it
# carries its own copy with its own values. include/ is public, src/ private.
# Like a plug-in's own code it is built without GNU unique symbols: one such
# symbol in a plug-in that links it would keep the plug-in loaded for good.
# (SHARED is kv_platform_library's.)
function(kv_library name)
  cmake_parse_arguments(KV "SHARED" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(KV_SHARED)
    add_library(${name} SHARED ${KV_SOURCES})
  else()
    add_library(${name} STATIC ${KV_SOURCES})
    if(KV_HAVE_NO_GNU_UNIQUE)
      target_compile_options(${name} PRIVATE -fno-gnu-unique)
    endif()
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${KV_PUBLIC_LIBS} PRIVATE ${KV_PRIVATE_LIBS})
endfunction()

# kv_program(name SOURCES ... [LIBS ...])
# A program of either machine, built into bin/.
function(kv_program name)
  cmake_parse_arguments(KV "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${KV_SOURCES})
  target_link_libraries(${name} PRIVATE ${KV_LIBS})
endfunction()

# kv_plugin(name SOURCES ... [LIBS ...] [OUTPUT <file stem>])
# A library that a program loads at run time (LoadLibrary, the object model,
# remote calls): bin/<stem>.so without a "lib" prefix. It exports only its
# entry points (KV_LIBRARY_EXPORT, platform/module.h), uses the platform
# libraries its host has loaded, and is really unloaded when freed: it is
# built without GNU unique symbols, which would make the loader keep it.
function(kv_plugin name)
  cmake_parse_arguments(KV "" "OUTPUT" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${KV_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(KV_OUTPUT)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${KV_OUTPUT})
  endif()
  target_link_libraries(${name} PRIVATE ${KV_LIBS})
  if(KV_HAVE_NO_GNU_UNIQUE)
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
  endif()
  kv_no_undefined(${name})
endfunction()

# Every symbol a shared library needs must come from what it links. (Left
# out where clang's sanitizers leave their run-time to the program.)
function(kv_no_undefined name)
  if(NOT (KV_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  endif()
endfunction()

# kv_forbid_qt(target)
# Plain code does not pull in Qt: fails the configuration when Qt is among the
# libraries the target links, directly or through another target. A shared
# library of the platform (kv_platform_library) stands in for the operating
# system: what it links privately stays inside it (its windows and event loops
# may run on Qt), so only what it passes on to its users (PUBLIC) counts.
function(kv_forbid_qt target)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(current MATCHES "^Qt[0-9]*::")
      message(FATAL_ERROR "${target} is kept free of Qt but links ${current}")
    endif()
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(type ${current} TYPE)
    set(libs "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "SHARED_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND libs ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND libs ${interface})
    endif()
    foreach(lib IN LISTS libs)
      # $<LINK_ONLY:x> is how a static library passes on its private links.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      list(APPEND pending ${lib})
    endforeach()
  endwhile()
endfunction()

# kv_test(name SOURCES ... LIBS ...)
# One GoogleTest executable, its cases registered with CTest one by one.
function(kv_test name)
  cmake_parse_arguments(KV "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${KV_SOURCES})
  target_link_libraries(${name} PRIVATE ${KV_LIBS} GTest::gtest GTest::gtest_main)
  # Tests run headless and find the helper programs they start in bin/. The
  # variables go in through `env` as the test's launcher, because a list of
  # ENVIRONMENT entries does not survive test discovery.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    /usr/bin/env QT_QPA_PLATFORM=offscreen KV_BIN_DIR=${CMAKE_BINARY_DIR}/bin)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

include(GoogleTest)
include(VersionRecord)
include(LanguageBundle)
