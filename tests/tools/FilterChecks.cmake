# The filters against an independent evaluation of their formulas: filters_response_dump writes
# what the classes compute (coefficients, display curves, magnitudes measured from impulse
# responses) and filter_oracle.py, python3 standard library only, checks it.
find_package(Python3 COMPONENTS Interpreter)

if(TARGET filters_tests AND Python3_Interpreter_FOUND)
    add_executable(filters_response_dump "${CMAKE_CURRENT_SOURCE_DIR}/tools/FilterResponseDump.cpp")
    get_property(_filter_subsystems GLOBAL PROPERTY NOTARA_SUBSYSTEMS)
    target_link_libraries(filters_response_dump PRIVATE ${_filter_subsystems}
        ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
    target_compile_options(filters_response_dump PRIVATE -Wall -Wextra
        $<$<BOOL:${NOTARA_WERROR}>:-Werror> -ffp-contract=off)

    add_test(NAME filters_oracle
        COMMAND ${Python3_EXECUTABLE} "${CMAKE_CURRENT_SOURCE_DIR}/tools/filter_oracle.py"
            --run $<TARGET_FILE:filters_response_dump>)
    set_tests_properties(filters_oracle PROPERTIES LABELS "filters" TIMEOUT 300)
endif()
