# Shared helpers for every target of the project.
#
#   notara_add_subsystem(<target> [DIRS <dir>...] [LINKS <lib>...])
#       A static library made of every .cpp below the given folders (default: the
#       calling folder), with the project's compile rules. The target is recorded
#       in the list of NotaraLib subsystems (the global property NOTARA_SUBSYSTEMS),
#       which is kept top down in the layer order of cmake/LayerOrder.cmake: since no
#       subsystem needs a symbol of one above it (notara_layer_includes checks the
#       archives), a program links the list as it stands, each archive once.
#   notara_add_library(<target> SOURCES <src>... EXPORTS <list-file>)
#       A shared library of every recorded subsystem (whole archives) exporting
#       only the names in <list-file>.
#   notara_limit_exports(<target> <list-file>)
#       Links the shared <target> with a version script exporting only the names in
#       <list-file>, and with every symbol resolved.
#   notara_add_tests(<name> DIRS <dir>... [LABELS <label>...] [NO_DISCOVERY])
#       A GoogleTest program of the .cpp files in the folders, linked against
#       every recorded subsystem and registered with CTest (NO_DISCOVERY: only
#       built; register it yourself, e.g. with notara_add_x11_test).
#   notara_add_x11_test(<name> <command>...)
#       One CTest test, labelled x11 and e2e, running the command (a program, or
#       a script with arguments) under Xvfb through tests/common/with_xvfb.sh
#       with NOTARA_GUI=x11.
#   notara_add_bench(<name>)
#       bench/<name>_bench.cpp into <name>_bench with benchmark_main.
#   notara_private_stores([<test>...])
#       Points the preference stores (NOTARA_REGISTRY_USER, NOTARA_REGISTRY_MACHINE) of each
#       CTest test at files of its own below the build tree's test-stores folder, and gives it
#       the environment of NOTARA_TEST_ISOLATION; without arguments, of every test the calling
#       folder added so far. A test whose environment names its stores already keeps them.
#
# Every test runs on preference stores of its own, never the user's, the machine's or a store
# the caller's environment names: the tests of notara_add_tests and notara_add_x11_test get them
# here, the other add_test calls through notara_private_stores, and every GoogleTest program
# (tests/common/TestMain.cpp) and script test makes fresh ones in its scratch folder as well.
#
# Every test runs the same whatever the terminal that runs ctest holds (a desktop's DISPLAY or
# WAYLAND_DISPLAY, a JACK server of the user's that answers or not): its environment, given
# with its stores, names no display (a test that needs one runs under tests/common/with_xvfb.sh,
# which starts an X server of its own), and names as JACK's server one that never runs, with no
# server started on demand (a test that needs JACK starts a server of its own and names it, see
# host/tests/jack_server.sh).
set(NOTARA_TEST_ISOLATION "DISPLAY=;WAYLAND_DISPLAY=;JACK_DEFAULT_SERVER=notara-test-none;JACK_NO_START_SERVER=1")

include_guard(GLOBAL)

include("${CMAKE_CURRENT_LIST_DIR}/LayerOrder.cmake")

set_property(GLOBAL PROPERTY NOTARA_SUBSYSTEMS "")

function(notara_apply_compile_rules target)
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra
        $<$<BOOL:${NOTARA_WERROR}>:-Werror>
        # The DSP code's constants and exact results depend on this.
        -ffp-contract=off -fno-fast-math)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

function(notara_add_subsystem target)
    cmake_parse_arguments(ARG "" "" "DIRS;LINKS" ${ARGN})
    if(NOT ARG_DIRS)
        set(ARG_DIRS "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    set(sources "")
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
        list(APPEND sources ${found})
    endforeach()
    if(NOT sources)
        message(STATUS "${target}: no sources yet")
        return()
    endif()
    list(SORT sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    # A subsystem that has no sources yet makes no target; links to it are
    # dropped rather than turned into a plain -l flag.
    set(links "")
    set(outside "")
    foreach(link IN LISTS ARG_LINKS)
        if(link MATCHES "^notara_")
            list(APPEND links "$<TARGET_NAME_IF_EXISTS:${link}>")
        else()
            list(APPEND links "${link}")
            list(APPEND outside "${link}")
        endif()
    endforeach()
    target_link_libraries(${target} PUBLIC ${links})
    # The outside libraries alone (named here, where their imported targets are known), for the
    # shared library that takes the archive in whole.
    add_library(${target}_outside INTERFACE)
    target_link_libraries(${target}_outside INTERFACE ${outside})
    notara_apply_compile_rules(${target})
    # Into the list before the first subsystem of a lower layer: the list stays top down.
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    string(REGEX REPLACE "/.*$" "" folder "${relative}")
    list(FIND NOTARA_LAYER_ORDER "${folder}" rank)
    if(rank LESS 0)
        message(FATAL_ERROR "${target}: its folder ${folder}/ has no place in cmake/LayerOrder.cmake")
    endif()
    set_property(TARGET ${target} PROPERTY NOTARA_LAYER_RANK ${rank})
    get_property(subsystems GLOBAL PROPERTY NOTARA_SUBSYSTEMS)
    set(position 0)
    foreach(subsystem IN LISTS subsystems)
        get_property(other TARGET ${subsystem} PROPERTY NOTARA_LAYER_RANK)
        if(other LESS rank)
            break()
        endif()
        math(EXPR position "${position} + 1")
    endforeach()
    list(INSERT subsystems ${position} ${target})
    set_property(GLOBAL PROPERTY NOTARA_SUBSYSTEMS "${subsystems}")
endfunction()

function(notara_add_library target)
    cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES" ${ARGN})
    get_property(subsystems GLOBAL PROPERTY NOTARA_SUBSYSTEMS)

    add_library(${target} SHARED ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES PREFIX "")
    notara_apply_compile_rules(${target})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
    # Every subsystem goes in whole, once, so that nothing a later caller needs is
    # dropped. After the whole archives come the subsystems' own outside
    # dependencies (zlib, threads, ALSA, …), gathered from their links; the
    # subsystems themselves are only build dependencies. (CMake's WHOLE_ARCHIVE
    # feature refuses an archive that another subsystem links plainly.)
    set(archives "")
    set(outside "")
    foreach(subsystem IN LISTS subsystems)
        list(APPEND archives "$<TARGET_FILE:${subsystem}>")
        list(APPEND outside ${subsystem}_outside)
    endforeach()
    add_dependencies(${target} ${subsystems})
    target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive")
    target_link_libraries(${target} PRIVATE ${outside} ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${archives})
    notara_limit_exports(${target} ${ARG_EXPORTS})
endfunction()

function(notara_limit_exports target exports)
    # The version script comes from the one list of allowed exports. It can only narrow what the
    # compile rules leave visible: listed names are marked visibility("default") in the sources.
    file(STRINGS "${PROJECT_SOURCE_DIR}/${exports}" names REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
    set(script "{\n  global:\n")
    foreach(name IN LISTS names)
        string(APPEND script "    ${name};\n")
    endforeach()
    string(APPEND script "  local: *;\n};\n")
    set(version_script "${CMAKE_CURRENT_BINARY_DIR}/${target}.version")
    file(CONFIGURE OUTPUT "${version_script}" CONTENT "${script}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${exports}")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${version_script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${version_script}")
    # Every symbol must resolve when the library is linked, not when a host loads it.
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
endfunction()

function(notara_add_tests name)
    cmake_parse_arguments(ARG "NO_DISCOVERY" "RESOURCE_LOCK" "DIRS;LABELS" ${ARGN})
    set(sources "")
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
        list(APPEND sources ${found})
    endforeach()
    if(NOT sources)
        message(STATUS "${name}: no test sources yet")
        return()
    endif()
    list(SORT sources)
    add_executable(${name} ${sources})
    get_property(subsystems GLOBAL PROPERTY NOTARA_SUBSYSTEMS)
    # Top down, each archive once.
    target_link_libraries(${name} PRIVATE notara_test_common ${subsystems}
        GTest::gtest GTest::gmock ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
    target_compile_options(${name} PRIVATE -Wall -Wextra $<$<BOOL:${NOTARA_WERROR}>:-Werror> -ffp-contract=off)
    target_compile_definitions(${name} PRIVATE NOTARA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(ARG_NO_DISCOVERY)
        return()
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        TEST_LIST ${name}_TESTS
        PROPERTIES TIMEOUT 300)
    # Labels are set by a script of our own that CTest reads after the
    # discovered list: a list of labels does not survive the trip through the
    # discovery script's properties. Windows of the tests stay headless.
    # A resource lock keeps tests that share an outside service (a JACK server) from running at
    # the same time.
    set(lock "")
    if(ARG_RESOURCE_LOCK)
        set(lock " RESOURCE_LOCK ${ARG_RESOURCE_LOCK}")
    endif()
    notara_store_environment(stores ${name})
    set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${label_script}"
        "if(${name}_TESTS)\n"
        "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\" ENVIRONMENT \"NOTARA_GUI=headless;${stores}\"${lock})\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
endfunction()

function(notara_add_x11_test name)
    if(NOTARA_TSAN_ONLY)
        return()
    endif()
    add_test(NAME ${name} COMMAND sh "${PROJECT_SOURCE_DIR}/tests/common/with_xvfb.sh" ${ARGN})
    set_tests_properties(${name} PROPERTIES LABELS "x11;e2e" TIMEOUT 300 ENVIRONMENT NOTARA_GUI=x11)
    notara_private_stores(${name})
endfunction()

# The environment entries that name the stores of <name> below the build tree, and those of
# NOTARA_TEST_ISOLATION, into <out>.
function(notara_store_environment out name)
    set(folder "${CMAKE_BINARY_DIR}/test-stores/${name}")
    set(${out} "NOTARA_REGISTRY_USER=${folder}/user.reg;NOTARA_REGISTRY_MACHINE=${folder}/machine.reg;${NOTARA_TEST_ISOLATION}"
        PARENT_SCOPE)
endfunction()

function(notara_private_stores)
    set(tests ${ARGN})
    if(NOT tests)
        get_property(tests DIRECTORY PROPERTY TESTS)
    endif()
    foreach(test IN LISTS tests)
        get_property(environment TEST ${test} PROPERTY ENVIRONMENT)
        if(environment MATCHES "JACK_NO_START_SERVER=")
            continue()
        endif()
        if(environment MATCHES "NOTARA_REGISTRY_USER=")
            set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${NOTARA_TEST_ISOLATION})
            continue()
        endif()
        notara_store_environment(stores ${test})
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${stores})
    endforeach()
endfunction()

function(notara_add_bench name)
    set(src "${PROJECT_SOURCE_DIR}/bench/${name}_bench.cpp")
    add_executable(${name}_bench "${src}")
    get_property(subsystems GLOBAL PROPERTY NOTARA_SUBSYSTEMS)
    target_link_libraries(${name}_bench PRIVATE ${subsystems}
        benchmark::benchmark benchmark::benchmark_main ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
    target_compile_options(${name}_bench PRIVATE -Wall -Wextra $<$<BOOL:${NOTARA_WERROR}>:-Werror> -ffp-contract=off)
    target_compile_definitions(${name}_bench PRIVATE NOTARA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()
