# Outside checks of the patches our writer produces: the whole-patch test leaves its patches in a
# folder, then python3 (header, zlib, xml.etree, group child order, tree comparison with reals as
# float32) and xmllint look at them.
find_package(Python3 COMPONENTS Interpreter)
find_program(NOTARA_XMLLINT xmllint)

if(TARGET patch_tests AND Python3_Interpreter_FOUND)
    set(_patch_check_dir "${CMAKE_CURRENT_BINARY_DIR}/patch_checks")
    set(_patch_tool "${CMAKE_CURRENT_SOURCE_DIR}/tools/patch_xml.py")

    add_test(NAME patch_files_written
        COMMAND ${CMAKE_COMMAND} -E env NOTARA_PATCH_CHECK_DIR=${_patch_check_dir}
            $<TARGET_FILE:patch_tests> --gtest_filter=WholePatchTest.*)
    set_tests_properties(patch_files_written PROPERTIES
        LABELS "patch" FIXTURES_SETUP notara_patch_files TIMEOUT 300)
    # The folder is made fresh for each run, so no patch of an earlier run is checked.
    add_test(NAME patch_files_folder
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${_patch_check_dir})
    add_test(NAME patch_files_folder_made
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_patch_check_dir})
    set_tests_properties(patch_files_folder PROPERTIES LABELS "patch" FIXTURES_SETUP notara_patch_folder_clean)
    set_tests_properties(patch_files_folder_made PROPERTIES LABELS "patch"
        FIXTURES_REQUIRED notara_patch_folder_clean FIXTURES_SETUP notara_patch_folder)
    set_tests_properties(patch_files_written PROPERTIES FIXTURES_REQUIRED notara_patch_folder)

    add_test(NAME patch_files_python_check
        COMMAND ${Python3_EXECUTABLE} ${_patch_tool} check ${_patch_check_dir})
    add_test(NAME patch_files_python_compare
        COMMAND ${Python3_EXECUTABLE} ${_patch_tool} pairs ${_patch_check_dir})
    set_tests_properties(patch_files_python_check patch_files_python_compare PROPERTIES
        LABELS "patch" FIXTURES_REQUIRED notara_patch_files TIMEOUT 120)

    if(NOTARA_XMLLINT)
        add_test(NAME patch_files_xmllint
            COMMAND ${Python3_EXECUTABLE} ${_patch_tool} lint ${_patch_check_dir})
        set_tests_properties(patch_files_xmllint PROPERTIES
            LABELS "patch" FIXTURES_REQUIRED notara_patch_files TIMEOUT 120)
    endif()
endif()
