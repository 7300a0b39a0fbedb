# Writes the header that names the video module's build (video_module.h):
# the version and a hash of the headers whose declarations pass between
# the programs and the module. Run at build time, so that a change to any
# of them changes the hash (cmake -P with VERSION, SOURCE_DIR, HEADERS as
# names relative to SOURCE_DIR joined by "|", and OUTPUT).
string(REPLACE "|" ";" headers "${HEADERS}")
list(SORT headers)
set(listing "")
foreach(header ${headers})
  file(SHA256 "${SOURCE_DIR}/${header}" sum)
  string(APPEND listing "${header} ${sum}\n")
endforeach()
string(SHA256 hash "${listing}")
string(SUBSTRING "${hash}" 0 16 hash)
set(text "// Made by the build (cmake/video_module_build.cmake).\n#pragma once\n#define KOB_VIDEO_MODULE_BUILD \"${VERSION} ${hash}\"\n")
# Written only when it changes, so that nothing is compiled again for nothing.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
