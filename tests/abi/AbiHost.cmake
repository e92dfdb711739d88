# A C99 host program that loads NotaraLib.so through dlopen and calls its exports: it checks the
# public header's layouts against the compiler and the library's exports against the header.
# Under a sanitizer preset CMAKE_C_FLAGS carries the sanitizer, as the library needs.
add_executable(abi_host ${CMAKE_CURRENT_LIST_DIR}/AbiHost.c)
set_target_properties(abi_host PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(abi_host PRIVATE -Wall -Werror)
target_include_directories(abi_host PRIVATE ${PROJECT_SOURCE_DIR}/player/include)
target_link_libraries(abi_host PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(abi_host NotaraLib)

# Its own registry files and working folder, so the user's preferences are never touched and the
# log file lands beside them.
set(abi_host_dir ${CMAKE_CURRENT_BINARY_DIR}/abi_host_files)
file(MAKE_DIRECTORY ${abi_host_dir})
add_test(NAME abi_host COMMAND abi_host $<TARGET_FILE:NotaraLib> WORKING_DIRECTORY ${abi_host_dir})
set_tests_properties(abi_host PROPERTIES
    LABELS "player;exports"
    TIMEOUT 120
    ENVIRONMENT "NOTARA_REGISTRY_USER=${abi_host_dir}/user.reg;NOTARA_REGISTRY_MACHINE=${abi_host_dir}/machine.reg;NOTARA_DRIVE_MAP=C=/")
