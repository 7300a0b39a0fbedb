# Hosts and recorders, each declared by one call in its layer's
# CMakeLists.txt:
#   kob_host(NAME SOURCES file... [LINKS lib...] [REQUIRES target...] [TESTS test...])
#   kob_recorder(NAME SOURCES file... [LINKS lib...] [REQUIRES target...] [TESTS test...])
# The call makes the library host_NAME (record_NAME) from SOURCES, linking
# the layer's base library and LINKS (PUBLIC unless a PRIVATE keyword comes
# before them), and lists the entry `NAME_host` (`NAME_recording`) that
# its sources define in the layer's table, in the order of the calls. A
# build without every one of REQUIRES (imported targets: SDL2::SDL2,
# GIF::GIF...) leaves it out, and then leaves out TESTS (tests/NAME_test.cpp)
# too. The layer rule (cmake/layer_rule.cmake) knows every such library.
#
# kob_entry_table(TABLE KIND HEADER TYPE FUNCTION) then, once every
# declaration is made, links what they made into TABLE and gives it the
# definition of FUNCTION (`std::span<const TYPE* const> FUNCTION()`, the
# table HEADER declares), made from the declarations' list.

function(kob_plugin kind base entry_suffix name)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "" "SOURCES;LINKS;REQUIRES;TESTS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
    message(FATAL_ERROR "kob_${kind}(${name}): expected SOURCES and only LINKS, REQUIRES, TESTS beside them")
  endif()
  set(target ${kind}_${name})
  set_property(GLOBAL APPEND PROPERTY kob_${kind}_libraries ${target})
  foreach(test ${arg_TESTS})
    set_property(GLOBAL APPEND PROPERTY kob_test_needs_${test} ${target})
  endforeach()
  foreach(required ${arg_REQUIRES})
    if(NOT TARGET ${required})
      message(STATUS "${target} left out: this build has no ${required}")
      return()
    endif()
  endforeach()
  add_library(${target} ${arg_SOURCES})
  target_link_libraries(${target} PUBLIC ${base} ${arg_LINKS})
  kob_warnings(${target})
  set_property(GLOBAL APPEND PROPERTY kob_${kind}_entries ${name}${entry_suffix})
  set_property(GLOBAL APPEND PROPERTY kob_${kind}_built ${target})
endfunction()

macro(kob_host name)
  kob_plugin(host host_base _host ${name} ${ARGN})
endmacro()

macro(kob_recorder name)
  kob_plugin(record record_core _recording ${name} ${ARGN})
endmacro()

function(kob_entry_table table kind header type function)
  get_property(built GLOBAL PROPERTY kob_${kind}_built)
  get_property(entries GLOBAL PROPERTY kob_${kind}_entries)
  target_link_libraries(${table} PUBLIC ${built})
  set(declarations "")
  set(pointers "")
  foreach(entry ${entries})
    string(APPEND declarations "extern const ${type} ${entry};\n")
    string(APPEND pointers "        &${entry},\n")
  endforeach()
  if(entries)
    set(body "    static const ${type}* const entries[] = {\n${pointers}    };\n    return entries;")
  else()
    set(body "    return {};")
  endif()
  # The table is in the namespace of the layer its header is in.
  get_filename_component(layer_dir ${header} DIRECTORY)
  string(REPLACE "/" "::" layer_namespace ${layer_dir})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${function}_entries.cpp)
  file(CONFIGURE OUTPUT ${source} @ONLY CONTENT "// Made by kob_entry_table (cmake/plugins.cmake) from this build's
// declarations, in their order.
#include \"${header}\"

namespace ${layer_namespace} {

${declarations}
std::span<const ${type}* const> ${function}() {
${body}
}

} // namespace ${layer_namespace}
")
  target_sources(${table} PRIVATE ${source})
endfunction()
