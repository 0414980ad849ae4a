# Interface translations: resources/Lirunda_<code>.ts is compiled to
# Lirunda_<code>.qm next to the executable, and Qt's own qt_<code>.qm is
# copied beside it from the system's Qt translations.
file(GLOB LIRUNDA_TS_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/Lirunda_*.ts)
set_source_files_properties(${LIRUNDA_TS_FILES} PROPERTIES OUTPUT_LOCATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
qt5_add_translation(LIRUNDA_QM_FILES ${LIRUNDA_TS_FILES})

get_target_property(_lrelease Qt5::lrelease IMPORTED_LOCATION)
get_filename_component(_qt_bin ${_lrelease} DIRECTORY)
set(_qt_translations_dir /usr/share/qt5/translations)
foreach(ts ${LIRUNDA_TS_FILES})
    get_filename_component(name ${ts} NAME_WE)
    string(REGEX REPLACE "^Lirunda_" "" code ${name})
    set(qt_qm ${_qt_translations_dir}/qt_${code}.qm)
    if(EXISTS ${qt_qm})
        set(out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/qt_${code}.qm)
        add_custom_command(OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qt_qm} ${out}
            DEPENDS ${qt_qm} VERBATIM)
        list(APPEND LIRUNDA_QM_FILES ${out})
    endif()
endforeach()
add_custom_target(translations ALL DEPENDS ${LIRUNDA_QM_FILES})
add_dependencies(Lirunda translations)
