# Resources linked into a program.
#
#   notara_add_resources(<target> <folder> [TABLE <identifier>])
#       Every file <folder>/<TYPE>/<id>[-label].<ext> becomes a byte array in a generated source
#       of <target>, listed in one table `<target>_resources` (an os::ResourceTable; the target
#       name made a C identifier), or named <identifier> when TABLE is given. os::FindResource looks resources up by id and type name.
#       A relative <folder> is taken from the project's source folder. The generated source is
#       remade when a resource changes; adding or removing one re-runs the configuration.

include_guard(GLOBAL)

set(NOTARA_GENERATE_RESOURCES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/GenerateResources.cmake")

function(notara_add_resources target folder)
    cmake_parse_arguments(ARG "" "TABLE" "" ${ARGN})
    if(NOT TARGET ${target})
        message(FATAL_ERROR "notara_add_resources: no target ${target}")
    endif()
    if(NOT IS_ABSOLUTE "${folder}")
        set(folder "${PROJECT_SOURCE_DIR}/${folder}")
    endif()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${folder}/*")
    list(SORT files)
    string(MAKE_C_IDENTIFIER "${target}" identifier)
    set(table "${identifier}_resources")
    if(ARG_TABLE)
        set(table "${ARG_TABLE}")
    endif()
    # Named after the table too, so that one target can link several tables.
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${identifier}_${table}.cpp")
    add_custom_command(OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}"
            "-DRESOURCE_DIR=${folder}"
            "-DOUTPUT=${output}"
            "-DTABLE_NAME=${table}"
            -P "${NOTARA_GENERATE_RESOURCES_SCRIPT}"
        DEPENDS ${files} "${NOTARA_GENERATE_RESOURCES_SCRIPT}"
        COMMENT "Generating the resource table of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE "${output}")
endfunction()
