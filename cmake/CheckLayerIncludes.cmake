# Fails when code below the player reaches up into it: a source file of one of the folders that
# includes a player/ header, or a CMakeLists.txt there that links notara_player. What a lower
# layer needs of the player is passed down to it at start-up instead.
#
#   cmake -DSOURCE_DIR=<project root> -DFOLDERS=<folder,...> -P CheckLayerIncludes.cmake
#
# A folder that does not exist yet is skipped.

if(NOT SOURCE_DIR OR NOT FOLDERS)
    message(FATAL_ERROR "CheckLayerIncludes: SOURCE_DIR and FOLDERS are required")
endif()
string(REPLACE "," ";" FOLDERS "${FOLDERS}")

# "player/…", also reached through ./ or ../ ("player_ui/" is another folder).
set(include_pattern "^[ \t]*#[ \t]*include[ \t]*[\"<](\\.\\.?/)*player/")
set(link_pattern "notara_player([^_A-Za-z0-9]|$)")

set(checked 0)
set(faults "")
foreach(folder IN LISTS FOLDERS)
    if(NOT IS_DIRECTORY "${SOURCE_DIR}/${folder}")
        continue()
    endif()
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.hpp"
        "${SOURCE_DIR}/${folder}/*.c" "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.inc"
        "${SOURCE_DIR}/${folder}/*.l" "${SOURCE_DIR}/${folder}/*.y")
    foreach(source IN LISTS sources)
        math(EXPR checked "${checked} + 1")
        file(STRINGS "${source}" lines REGEX "${include_pattern}")
        foreach(line IN LISTS lines)
            file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
            string(STRIP "${line}" line)
            string(APPEND faults "  ${name}: ${line}\n")
        endforeach()
    endforeach()
    file(GLOB_RECURSE lists "${SOURCE_DIR}/${folder}/CMakeLists.txt")
    foreach(list IN LISTS lists)
        file(STRINGS "${list}" lines REGEX "${link_pattern}")
        foreach(line IN LISTS lines)
            file(RELATIVE_PATH name "${SOURCE_DIR}" "${list}")
            string(STRIP "${line}" line)
            string(APPEND faults "  ${name}: ${line}\n")
        endforeach()
    endforeach()
endforeach()

if(checked EQUAL 0)
    message(FATAL_ERROR "CheckLayerIncludes: no source file found under ${SOURCE_DIR} in ${FOLDERS}")
endif()
if(faults)
    message(FATAL_ERROR "Code below the player depends on it:\n${faults}")
endif()
message(STATUS "${checked} files below the player include nothing of it")
