# One static library per room, each with its QML module. Sources and QML files are picked up by
# glob so that adding a file needs no CMake edit.
function(kelvandor_room target uri)
  cmake_parse_arguments(ROOM "" "" "LINKS;RESOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB qml_abs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.qml)
  set(qml "")
  foreach(f IN LISTS qml_abs)
    get_filename_component(n ${f} NAME)
    list(APPEND qml ${n})
  endforeach()
  string(REPLACE "." "/" uri_path ${uri})
  qt_add_library(${target} STATIC)
  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  string(REPLACE "." "_" cls ${uri})
  qt_add_qml_module(${target}
    URI ${uri}
    VERSION 1.0
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${uri_path}
    CLASS_NAME ${cls}Plugin
    DEPENDENCIES QtQuick
    QML_FILES ${qml}
    RESOURCES ${ROOM_RESOURCES})
  target_link_libraries(${target} PUBLIC ${ROOM_LINKS})
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  set_property(GLOBAL APPEND PROPERTY KELVANDOR_QML_FILES ${qml_abs})
  set_property(GLOBAL APPEND PROPERTY KELVANDOR_ROOMS ${target})
endfunction()
