# The cases of notara_layer_includes: small trees written below WORK_DIR and checked with
# cmake/CheckLayerIncludes.cmake against an order of three folders (low < mid < high).
#
#   cmake -DCHECK=<CheckLayerIncludes.cmake> -DWORK_DIR=<scratch folder>
#         -DCXX=<C++ compiler> -DAR=<ar> -DNM=<nm> -P LayerIncludesCases.cmake

if(NOT CHECK OR NOT WORK_DIR OR NOT CXX OR NOT AR OR NOT NM)
    message(FATAL_ERROR "LayerIncludesCases: CHECK, WORK_DIR, CXX, AR and NM are required")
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

# Compiles each "<folder>/<name>.cpp" of a case's tree into the archive of the folder's target
# notara_<folder>, into ARCHIVES (joined with |).
function(build_archives root)
    set(archives "")
    foreach(folder low mid high)
        file(GLOB sources "${root}/${folder}/*.cpp")
        if(NOT sources)
            continue()
        endif()
        set(objects "")
        foreach(source IN LISTS sources)
            get_filename_component(stem "${source}" NAME_WE)
            set(object "${root}/build/${folder}_${stem}.o")
            file(MAKE_DIRECTORY "${root}/build")
            execute_process(COMMAND "${CXX}" -std=c++20 -I${root} -c "${source}" -o "${object}"
                            RESULT_VARIABLE result ERROR_VARIABLE error)
            if(NOT result EQUAL 0)
                message(FATAL_ERROR "LayerIncludesCases: ${source} does not compile:\n${error}")
            endif()
            list(APPEND objects "${object}")
        endforeach()
        set(archive "${root}/build/libnotara_${folder}.a")
        file(REMOVE "${archive}")
        execute_process(COMMAND "${AR}" qc "${archive}" ${objects} RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "LayerIncludesCases: ${AR} failed on ${archive}")
        endif()
        list(APPEND archives "${archive}")
    endforeach()
    list(JOIN archives "|" joined)
    set(ARCHIVES "${joined}" PARENT_SCOPE)
endfunction()

# Runs the check on a case's tree (with its archives when build_archives made them); expect PASS
# or FAIL, and each further argument a regular expression the output must match.
function(expect name outcome)
    set(root "${WORK_DIR}/${name}")
    set(symbols "")
    if(EXISTS "${root}/build")
        build_archives("${root}")
        set(symbols -DARCHIVES=${ARCHIVES} -DNM=${NM})
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${root} -DORDER_FILE=${root}/order.cmake ${symbols}
                            -P "${CHECK}"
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

# Symbols. Each folder's sources become the archive of its target; a member declared in a low
# header and defined in a high folder needs no include, but the low archive needs the high one's
# symbol. An inline function made in both archives is no need; a low symbol that a higher archive
# needs is the order's own direction. Semicolons in the sources are escaped, so that write_tree's
# list keeps each file whole.
set(symbol_lists
    "low/CMakeLists.txt=notara_add_subsystem(notara_low)\n"
    "mid/CMakeLists.txt=notara_add_subsystem(notara_mid LINKS notara_low)\n"
    "high/CMakeLists.txt=notara_add_subsystem(notara_high LINKS notara_mid)\n")
set(symbol_low_header "low/Low.h=#pragma once\nint Low()\;\n")
set(shared_header "low/Shape.h=#pragma once\nstruct Shape {\n    int Area() const\;\n    int Side() const { return side\; }\n    int side = 2\;\n}\;\n")
write_tree("${WORK_DIR}/symbols_down" ${symbol_lists} "${shared_header}" "${symbol_low_header}"
    "low/Low.cpp=#include \"low/Low.h\"\n#include \"low/Shape.h\"\nint Low() { return Shape{}.Side()\; }\nint Shape::Area() const { return side * side\; }\n"
    "high/High.cpp=#include \"low/Low.h\"\n#include \"low/Shape.h\"\nint High() { return Low() + Shape{}.Side() + Shape{}.Area()\; }\n")
file(MAKE_DIRECTORY "${WORK_DIR}/symbols_down/build")
expect(symbols_down PASS "2 archives need only symbols of their folder and below")

write_tree("${WORK_DIR}/symbols_planted" ${symbol_lists} "${shared_header}" "${symbol_low_header}"
    "low/Low.cpp=#include \"low/Low.h\"\n#include \"low/Shape.h\"\nint Low() { return Shape{}.Area()\; }\n"
    "mid/Mid.cpp=#include \"low/Low.h\"\nint Mid() { return Low()\; }\n"
    "high/Shape.cpp=#include \"low/Shape.h\"\nint Shape::Area() const { return side * side\; }\n")
file(MAKE_DIRECTORY "${WORK_DIR}/symbols_planted/build")
expect(symbols_planted FAIL "libnotara_low.a: needs Shape::Area\\(\\) const, defined only in high  \\(low is below high\\)")

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
message(STATUS "every case of the layer check holds")
