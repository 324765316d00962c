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

# kv_library(name [STATIC] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A library of the system: include/ is public, src/ private.
function(kv_library name)
  cmake_parse_arguments(KV "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${KV_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${KV_PUBLIC_LIBS} PRIVATE ${KV_PRIVATE_LIBS})
endfunction()

# kv_forbid_qt(target)
# Plain data code does not pull in Qt: fails the configuration when Qt is
# among the libraries the target links, directly or through another target.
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
      message(FATAL_ERROR "${target} is plain data code but links ${current}")
    endif()
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(type ${current} TYPE)
    set(libs "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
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
