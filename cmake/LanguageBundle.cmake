# Interface-language bundles and a program's own fallback resources.
#
# kv_language_bundle(TARGET_NAME PROGRAM <program> LANG <LANG> OUTPUT <stem> [SOURCE <dir>])
#   Builds <bin>/<stem>.rcc (a Qt binary resource bundle) from
#   lang/<program>/<LANG>/ (or from SOURCE, a test's own texts): strings.txt,
#   dialogs/<id>.ui, menus/<id>.menu, bitmaps/<id>.png, icons/<id>.png, plus an
#   identity naming the program and the language. The files are checked by
#   kvbundle (see docs/programs-and-windows.md for the formats).
#
# kv_fallback_resources(<target> <DIR>)
#   Compiles the same kinds of files from DIR into the target itself (a
#   program or a plug-in); its code reaches them as platform::ProgramModule(),
#   other modules through the target's module handle.

set(KV_LANG_ROOT ${CMAKE_CURRENT_LIST_DIR}/../lang CACHE INTERNAL "")

function(kv_language_bundle TARGET_NAME)
  cmake_parse_arguments(KV "" "PROGRAM;LANG;OUTPUT;SOURCE" "" ${ARGN})
  if(NOT KV_PROGRAM OR NOT KV_LANG OR NOT KV_OUTPUT)
    message(FATAL_ERROR "kv_language_bundle needs PROGRAM, LANG and OUTPUT")
  endif()
  if(KV_SOURCE)
    get_filename_component(source ${KV_SOURCE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  else()
    get_filename_component(source ${KV_LANG_ROOT}/${KV_PROGRAM}/${KV_LANG} ABSOLUTE)
  endif()
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${TARGET_NAME}.stage)
  if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
    set(out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${KV_OUTPUT}.rcc)
  else()
    set(out ${CMAKE_BINARY_DIR}/bin/${KV_OUTPUT}.rcc)
  endif()
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${source}/*)
  add_custom_command(OUTPUT ${out}
    COMMAND kvbundle --source ${source} --program ${KV_PROGRAM} --language ${KV_LANG}
                     --prefix / --out-dir ${stage}
    COMMAND Qt6::rcc --binary --no-compress -o ${out} ${stage}/bundle.qrc
    DEPENDS kvbundle ${inputs}
    COMMENT "Language bundle ${KV_OUTPUT}.rcc"
    VERBATIM)
  add_custom_target(${TARGET_NAME} ALL DEPENDS ${out})
endfunction()

function(kv_fallback_resources target dir)
  get_filename_component(source ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target}.fallback)
  string(MAKE_C_IDENTIFIER "${target}" ident)
  set(prefix /kvprogram/${ident})
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${source}/*)
  add_custom_command(OUTPUT ${stage}/fallback_rcc.cpp
    COMMAND kvbundle --source ${source} --program ${target} --language ""
                     --prefix ${prefix} --out-dir ${stage}
    COMMAND Qt6::rcc --no-compress --name kvfallback_${ident} -o ${stage}/fallback_rcc.cpp ${stage}/bundle.qrc
    DEPENDS kvbundle ${inputs}
    COMMENT "Fallback resources of ${target}"
    VERBATIM)
  file(WRITE ${stage}/fallback_root.cpp.in
"// Generated: tells the resource layer where this module's own resources
// are, from the module's start until its end.
#include \"platform/resources.h\"
namespace {
struct FallbackRoot {
  FallbackRoot() { platform::detail::RegisterModuleResources(platform::ProgramModule(), \"${prefix}\"); }
  ~FallbackRoot() { platform::detail::UnregisterModuleResources(platform::ProgramModule()); }
} g_fallbackRoot;
}  // namespace
")
  configure_file(${stage}/fallback_root.cpp.in ${stage}/fallback_root.cpp COPYONLY)
  target_sources(${target} PRIVATE ${stage}/fallback_rcc.cpp ${stage}/fallback_root.cpp)
  target_link_libraries(${target} PRIVATE platform_resources)
endfunction()
