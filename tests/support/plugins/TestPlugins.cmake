# Test plug-ins: ELF shared objects named "<name>.dll" in
# ${ZV_TEST_PLUGIN_DIR}, each the test plug-in built with its defines and a
# version block of the given strings (none: no block).
#   zv_add_test_plugin(<name> [DEFINES d...] [STRINGS Key=Value...] [RAW])
# RAW writes the block alone into the file (a ".dll" that is not ELF).
set(ZV_TEST_PLUGIN_DIR ${CMAKE_CURRENT_BINARY_DIR}/plugins)
file(MAKE_DIRECTORY ${ZV_TEST_PLUGIN_DIR})
add_executable(verinfo_gen ${CMAKE_CURRENT_LIST_DIR}/verinfo_gen.cpp)
target_include_directories(verinfo_gen PRIVATE ${PROJECT_SOURCE_DIR})
add_custom_target(zv_test_plugins)

function(zv_add_test_plugin name)
  cmake_parse_arguments(P "RAW" "FILE" "DEFINES;STRINGS" ${ARGN})
  if(NOT P_FILE)
    set(P_FILE ${name}.dll)
  endif()
  if(P_RAW)
    add_custom_command(OUTPUT ${ZV_TEST_PLUGIN_DIR}/${P_FILE}
      COMMAND verinfo_gen --raw ${ZV_TEST_PLUGIN_DIR}/${P_FILE} ${P_STRINGS}
      DEPENDS verinfo_gen VERBATIM)
    add_custom_target(zvtp_${name} DEPENDS ${ZV_TEST_PLUGIN_DIR}/${P_FILE})
  else()
    set(sources ${CMAKE_CURRENT_LIST_DIR}/TestPlugin.cpp)
    if(P_STRINGS)
      set(block ${CMAKE_CURRENT_BINARY_DIR}/zvtp_${name}_version.cpp)
      add_custom_command(OUTPUT ${block}
        COMMAND verinfo_gen --source ${block} ${P_STRINGS}
        DEPENDS verinfo_gen VERBATIM)
      list(APPEND sources ${block})
    endif()
    add_library(zvtp_${name} MODULE ${sources})
    target_include_directories(zvtp_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(zvtp_${name} PRIVATE ${P_DEFINES})
    target_link_libraries(zvtp_${name} PRIVATE Threads::Threads)
    set_target_properties(zvtp_${name} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${P_FILE}
      LIBRARY_OUTPUT_DIRECTORY ${ZV_TEST_PLUGIN_DIR} CXX_VISIBILITY_PRESET hidden)
  endif()
  add_dependencies(zv_test_plugins zvtp_${name})
endfunction()

set(_mime "MIMEType=application/x-zv-test|application/x-zv-other")
set(_open "FileOpenName=zvt")
zv_add_test_plugin(good STRINGS "ProductName=ZV Test" "FileDescription=The test plug-in"
  ${_mime} ${_open})
zv_add_test_plugin(initfails DEFINES ZVTP_INIT_FAILS STRINGS "ProductName=Init fails"
  "MIMEType=application/x-zv-initfails")
zv_add_test_plugin(noentry DEFINES ZVTP_NO_GETENTRYPOINTS STRINGS "ProductName=No entry"
  "MIMEType=application/x-zv-noentry")
zv_add_test_plugin(missing DEFINES ZVTP_MISSING_SYMBOL STRINGS "ProductName=Missing symbol"
  "MIMEType=application/x-zv-missing")
zv_add_test_plugin(second STRINGS "ProductName=Second" "MIMEType=application/x-zv-test|application/x-zv-second")
zv_add_test_plugin(nomime STRINGS "ProductName=No type")
zv_add_test_plugin(upper FILE UPPER.DLL STRINGS "ProductName=Upper" "MIMEType=application/x-zv-upper")
zv_add_test_plugin(fake RAW STRINGS "ProductName=Fake" "MIMEType=application/x-zv-fake")
