# Interface-language bundles and a program's own fallback resources.
#
# kv_language_bundle(TARGET_NAME PROGRAM <program> LANG <LANG> OUTPUT <stem> [SOURCE <dir>])
#   Builds <bin>/<stem>.rcc (a Qt binary resource bundle) from
#   lang/<program>/<LANG>/ (or from SOURCE, a test's own texts): strings.txt,
#   dialogs/<id>.ui, menus/<id>.menu, bitmaps/<id>.png, icons/<id>.png, plus an
#   identity naming the program and the language. The files are checked by
#   kvbundle (see docs/programs-and-windows.md for the formats). The pictures
#   of lang/<program> in the picture table are rendered into the bundle.
#
# kv_fallback_resources(<target> <DIR>)
#   Compiles the same kinds of files from DIR into the target itself (a
#   program or a plug-in); its code reaches them as platform::ProgramModule(),
#   other modules through the target's module handle. The pictures of DIR in
#   the picture table go with them.
#
# The picture table (lang/pictures.txt, platform/picture_table.h) draws every
# picture from an installed icon theme: kvpictures renders a folder's pictures
# from it at build time. KV_ICON_THEMES is the folder of the installed themes.

set(KV_LANG_ROOT ${CMAKE_CURRENT_LIST_DIR}/../lang CACHE INTERNAL "")
set(KV_PICTURE_TABLE ${CMAKE_CURRENT_LIST_DIR}/../lang/pictures.txt CACHE INTERNAL "")
set(KV_ICON_THEMES /usr/share/icons CACHE PATH "Folder of the installed icon themes the picture table draws from")

# A folder that gains or loses pictures changes the build's commands.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KV_PICTURE_TABLE})
file(STRINGS ${KV_PICTURE_TABLE} kv_theme_line REGEX "^theme ")
string(REGEX REPLACE "^theme +([^ ]+).*$" "\\1" kv_theme "${kv_theme_line}")
if(NOT kv_theme OR NOT EXISTS ${KV_ICON_THEMES}/${kv_theme}/index.theme)
  message(FATAL_ERROR "The icon theme \"${kv_theme}\" that lang/pictures.txt draws from is not in ${KV_ICON_THEMES}: "
                      "scripts/setup.sh installs it (breeze-icon-theme).")
endif()

# Sets <out_commands> to the command that renders the pictures of <folder>
# into <stage>/pictures, <out_option> to kvbundle's option for them and
# <out_depends> to what the step depends on; all empty when the table holds
# no picture of the folder.
function(_kv_picture_step folder stage out_commands out_option out_depends)
  file(RELATIVE_PATH key ${CMAKE_SOURCE_DIR} ${folder})
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${key}")
  file(STRINGS ${KV_PICTURE_TABLE} lines REGEX "^picture +${pattern} ")
  if(NOT lines)
    set(${out_commands} "" PARENT_SCOPE)
    set(${out_option} "" PARENT_SCOPE)
    set(${out_depends} "" PARENT_SCOPE)
    return()
  endif()
  set(${out_commands}
      COMMAND kvpictures --table ${KV_PICTURE_TABLE} --icons ${KV_ICON_THEMES} --folder ${key}
                         --out-dir ${stage}/pictures
      PARENT_SCOPE)
  set(${out_option} --pictures ${stage}/pictures PARENT_SCOPE)
  set(${out_depends} kvpictures ${KV_PICTURE_TABLE} PARENT_SCOPE)
endfunction()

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
  # Every language of a program draws the pictures of lang/<program>.
  if(KV_SOURCE)
    set(pictures_folder ${source})
  else()
    get_filename_component(pictures_folder ${KV_LANG_ROOT}/${KV_PROGRAM} ABSOLUTE)
  endif()
  _kv_picture_step(${pictures_folder} ${stage} render pictures picture_depends)
  add_custom_command(OUTPUT ${out}
    ${render}
    COMMAND kvbundle --source ${source} --program ${KV_PROGRAM} --language ${KV_LANG}
                     --prefix / --out-dir ${stage} ${pictures}
    COMMAND Qt6::rcc --binary --no-compress -o ${out} ${stage}/bundle.qrc
    DEPENDS kvbundle ${picture_depends} ${inputs}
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
  _kv_picture_step(${source} ${stage} render pictures picture_depends)
  add_custom_command(OUTPUT ${stage}/fallback_rcc.cpp
    ${render}
    COMMAND kvbundle --source ${source} --program ${target} --language ""
                     --prefix ${prefix} --out-dir ${stage} ${pictures}
    COMMAND Qt6::rcc --no-compress --name kvfallback_${ident} -o ${stage}/fallback_rcc.cpp ${stage}/bundle.qrc
    DEPENDS kvbundle ${picture_depends} ${inputs}
    COMMENT "Fallback resources of ${target}"
    VERBATIM)
  file(WRITE ${stage}/fallback_root.cpp.in
"// Generated: tells the resource layer where this module's own resources
// are, from the module's start until its end.
#include \"platform/resource_data.h\"
namespace {
struct FallbackRoot {
  FallbackRoot() { platform::detail::RegisterModuleResources(platform::ProgramModule(), \"${prefix}\"); }
  ~FallbackRoot() { platform::detail::UnregisterModuleResources(platform::ProgramModule()); }
} g_fallbackRoot;
}  // namespace
")
  configure_file(${stage}/fallback_root.cpp.in ${stage}/fallback_root.cpp COPYONLY)
  target_sources(${target} PRIVATE ${stage}/fallback_rcc.cpp ${stage}/fallback_root.cpp)
  # The resource data that rcc writes registers itself with Qt's resource
  # system.
  target_link_libraries(${target} PRIVATE platform_resources Qt6::Core)
endfunction()
