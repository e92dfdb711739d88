# The cases of notara_layer_includes: small trees written below WORK_DIR and checked with
# cmake/CheckLayerIncludes.cmake against an order of three folders (low < mid < high).
#
#   cmake -DCHECK=<CheckLayerIncludes.cmake> -DWORK_DIR=<scratch folder> -P LayerIncludesCases.cmake

if(NOT CHECK OR NOT WORK_DIR)
    message(FATAL_ERROR "LayerIncludesCases: CHECK and WORK_DIR are required")
endif()

set(failures "")

# Writes the tree of a case: "path=contents" pairs, contents with \n for new lines.
function(write_tree root)
    file(REMOVE_RECURSE "${root}")
    file(WRITE "${root}/order.cmake" "set(NOTARA_LAYER_ORDER low mid high)\n")
    foreach(pair IN LISTS ARGN)
        string(FIND "${pair}" "=" split)
        string(SUBSTRING "${pair}" 0 ${split} path)
        math(EXPR split "${split} + 1")
        string(SUBSTRING "${pair}" ${split} -1 contents)
        file(WRITE "${root}/${path}" "${contents}")
    endforeach()
endfunction()

# Runs the check on a case's tree; expect PASS or FAIL, and each further argument a regular
# expression the output must match.
function(expect name outcome)
    set(root "${WORK_DIR}/${name}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${root} -DORDER_FILE=${root}/order.cmake -P "${CHECK}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(output "${out}${err}")
    if(outcome STREQUAL "PASS" AND NOT result EQUAL 0)
        string(APPEND failures "${name}: expected to pass, failed:\n${output}\n")
    elseif(outcome STREQUAL "FAIL" AND result EQUAL 0)
        string(APPEND failures "${name}: expected to fail, passed:\n${output}\n")
    endif()
    foreach(pattern IN LISTS ARGN)
        if(NOT output MATCHES "${pattern}")
            string(APPEND failures "${name}: output lacks \"${pattern}\":\n${output}\n")
        endif()
    endforeach()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(low_header "low/Low.h=#pragma once\nint Low();\n")
set(mid_source "mid/Mid.cpp=#include \"low/Low.h\"\n#include <vector>\nint Mid() { return Low(); }\n")

# Includes that point down pass, and the matrix lists them.
write_tree("${WORK_DIR}/down" "${low_header}" "${mid_source}"
    "high/High.cpp=#include \"mid/Mid.h\"\n  #  include \"low/Low.h\"\n")
expect(down PASS "mid -> low\\(1\\)" "high -> low\\(1\\) mid\\(1\\)")

# A planted upward include fails with its file and line; with the include that answers it, the
# two folders form a circle.
write_tree("${WORK_DIR}/planted" "${low_header}" "${mid_source}"
    "low/Low.cpp=// the low layer\n#include \"low/Low.h\"\n\n#include \"mid/Mid.h\"\n")
expect(planted FAIL "low/Low.cpp:4: #include \"mid/Mid.h\"" "low -> mid -> low")

# Reached through ../ and with angle brackets, an upward include is still found.
write_tree("${WORK_DIR}/relative" "${low_header}" "low/sub/Deep.cpp=#include <../../high/High.h>\n")
expect(relative FAIL "low/sub/Deep.cpp:1: #include <../../high/High.h>")

# An upward include in a comment is no include.
write_tree("${WORK_DIR}/comment" "${low_header}" "low/Low.cpp=// #include \"high/High.h\"\n")
expect(comment PASS)

# A subsystem that links a target of a folder above it fails.
write_tree("${WORK_DIR}/link" "${low_header}" "${mid_source}"
    "low/CMakeLists.txt=notara_add_subsystem(notara_low LINKS notara_os)\n"
    "mid/CMakeLists.txt=notara_add_subsystem(notara_mid\n    LINKS notara_low)\n"
    "high/CMakeLists.txt=notara_add_subsystem(notara_high LINKS notara_mid)\nadd_library(notara_extra STATIC x.cpp)\n"
    "low/more/CMakeLists.txt=# notara_extra\ntarget_link_libraries(notara_low PRIVATE notara_extra)\n")
expect(link FAIL "low/more/CMakeLists.txt:2: target_link_libraries\\(notara_low PRIVATE notara_extra\\)")

# A folder with sources that the order does not list has no place yet.
write_tree("${WORK_DIR}/stray" "${low_header}" "tools/Tool.cpp=int main() {}\n")
expect(stray FAIL "tools/: a folder with sources that the declared order does not list")

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
message(STATUS "every case of the layer check holds")
