# Every file under resources/ (but the translation sources) is compiled into
# the program under ":/" plus its path below resources/, through one
# generated .qrc, so adding an image or a page template needs no list edit.
file(GLOB_RECURSE LIRUNDA_RESOURCE_FILES CONFIGURE_DEPENDS
    LIST_DIRECTORIES false RELATIVE ${CMAKE_SOURCE_DIR}/resources ${CMAKE_SOURCE_DIR}/resources/*)
list(FILTER LIRUNDA_RESOURCE_FILES EXCLUDE REGEX "\\.(ts|qrc|md)$")
list(SORT LIRUNDA_RESOURCE_FILES)
set(_qrc "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
foreach(file ${LIRUNDA_RESOURCE_FILES})
    string(APPEND _qrc "  <file alias=\"${file}\">${CMAKE_SOURCE_DIR}/resources/${file}</file>\n")
endforeach()
string(APPEND _qrc "</qresource>\n</RCC>\n")
set(LIRUNDA_QRC ${CMAKE_BINARY_DIR}/generated/lirunda.qrc)
file(CONFIGURE OUTPUT ${LIRUNDA_QRC} CONTENT "${_qrc}")
