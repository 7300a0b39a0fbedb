# The layer rule for what the libraries link, checked at configure time
# (scripts/check-layers turns it on): the virtual PC links nothing but the
# thread library, the demos' libraries nothing but the PC and each other,
# and no layer links one above it or the demos. What the sources include
# is checked by scripts/check-layers itself.

# Everything `target` links, directly or through the libraries of ours it
# links. Imported targets (SDL2::SDL2, Threads::Threads...) are listed but
# not looked into.
function(kob_link_closure target out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(deps ${t} LINK_LIBRARIES)
    endif()
    if(NOT deps)
      continue()
    endif()
    foreach(d ${deps})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" d "${d}")
      if(NOT d IN_LIST seen)
        list(APPEND seen ${d})
        list(APPEND queue ${d})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

set(kob_layer_errors)

# `target` may link only what `allowed` names.
function(kob_links_only target)
  if(NOT TARGET ${target})
    return()
  endif()
  kob_link_closure(${target} links)
  set(wrong ${links})
  list(REMOVE_ITEM wrong ${ARGN})
  if(wrong)
    list(JOIN wrong ", " wrong)
    list(APPEND kob_layer_errors "${target} links ${wrong}")
    set(kob_layer_errors ${kob_layer_errors} PARENT_SCOPE)
  endif()
endfunction()

# `target` must not link any of `forbidden`.
function(kob_links_none_of target)
  if(NOT TARGET ${target})
    return()
  endif()
  kob_link_closure(${target} links)
  set(wrong)
  foreach(f ${ARGN})
    if(f IN_LIST links)
      list(APPEND wrong ${f})
    endif()
  endforeach()
  if(wrong)
    list(JOIN wrong ", " wrong)
    list(APPEND kob_layer_errors "${target} links ${wrong}")
    set(kob_layer_errors ${kob_layer_errors} PARENT_SCOPE)
  endif()
endfunction()

set(kob_demo_libraries screen content htimer cube quick)
# The hosts' and the recorders' own libraries come from their declarations
# (cmake/plugins.cmake).
get_property(kob_hosts GLOBAL PROPERTY kob_host_libraries)
get_property(kob_recorders GLOBAL PROPERTY kob_record_libraries)
set(kob_host_libraries hosts host_core host_base host_audio host_web_input host_web ${kob_hosts})
set(kob_record_libraries record record_core ${kob_recorders})
set(kob_outside_libraries SDL2::SDL2 SDL2::SDL2main X11::X11 PNG::PNG GIF::GIF ZLIB::ZLIB)

kob_links_only(pc Threads::Threads)
foreach(demo ${kob_demo_libraries})
  kob_links_only(${demo} pc Threads::Threads ${kob_demo_libraries})
endforeach()
kob_links_none_of(picture ${kob_record_libraries} ${kob_host_libraries} ${kob_demo_libraries}
  SDL2::SDL2 X11::X11 PNG::PNG GIF::GIF)
foreach(recorder ${kob_record_libraries})
  kob_links_none_of(${recorder} ${kob_host_libraries} ${kob_demo_libraries} SDL2::SDL2 X11::X11)
endforeach()
foreach(host ${kob_host_libraries})
  kob_links_none_of(${host} ${kob_demo_libraries})
endforeach()

if(kob_layer_errors)
  list(JOIN kob_layer_errors "\n  " message)
  message(FATAL_ERROR "The layer rule is broken:\n  ${message}")
endif()
message(STATUS "The libraries keep to the layer rule")
