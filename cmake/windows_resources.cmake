# A Windows program's resources: its version, shown in the file's
# properties, and its icon, made from the icons the Linux build makes
# (tools/icons) when the build is given their folder:
#   -DKOB_ICON_DIR=<Linux build>/icons/hicolor
set(KOB_ICON_DIR "" CACHE PATH "The Linux build's hicolor icons, for the Windows programs' icons")
if(KOB_ICON_DIR)
  find_program(KOB_CONVERT convert REQUIRED)
endif()

# kob_windows_resources(TARGET ICON DESCRIPTION FILE_NAME): ICON is the
# icon's name (kob, kob2), FILE_NAME the program's file (kob.scr).
function(kob_windows_resources target icon description file_name)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  string(REPLACE "." "," version_commas "${PROJECT_VERSION}")
  string(REGEX MATCHALL "," commas "${version_commas}")
  list(LENGTH commas n)
  while(n LESS 3)
    string(APPEND version_commas ",0")
    math(EXPR n "${n} + 1")
  endwhile()
  set(icon_line "")
  if(KOB_ICON_DIR)
    set(ico ${CMAKE_CURRENT_BINARY_DIR}/${icon}.ico)
    set(pngs)
    foreach(size 16 32 48 64 128 256)
      list(APPEND pngs ${KOB_ICON_DIR}/${size}x${size}/apps/${icon}.png)
    endforeach()
    add_custom_command(OUTPUT ${ico} COMMAND ${KOB_CONVERT} ${pngs} ${ico} DEPENDS ${pngs}
      COMMENT "Making ${icon}.ico" VERBATIM)
    # Id 1: the icon Windows shows for the file, and the one the programs load.
    set(icon_line "1 ICON \"${ico}\"")
  endif()
  file(CONFIGURE OUTPUT ${rc} CONTENT [[#include <winver.h>
@icon_line@
VS_VERSION_INFO VERSIONINFO
FILEVERSION @version_commas@
PRODUCTVERSION @version_commas@
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_APP
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "CompanyName", "KOB demos"
      VALUE "FileDescription", "@description@"
      VALUE "FileVersion", "@PROJECT_VERSION@"
      VALUE "InternalName", "@icon@"
      VALUE "OriginalFilename", "@file_name@"
      VALUE "ProductName", "KOB demos"
      VALUE "ProductVersion", "@PROJECT_VERSION@"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
]] @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(KOB_ICON_DIR)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ico})
  endif()
endfunction()
