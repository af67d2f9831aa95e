# dinsetup_loaded(<target> <file name>): a MODULE library that dinsetup (front/) loads into its
# own process on Linux, in place of starting a program: the command line or the window. It
# exports only its entry point, dinsetup_run(argc, argv) (--exclude-libs hides the static
# libraries' symbols), so that the loader binds its own calls at link time as in a program and
# looks up no more symbols than a program would. It lands beside the programs in the build folder
# and in lib/dinsetup when installed, which is where the front looks.
function(dinsetup_loaded target name)
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin INSTALL_RPATH "")
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
    install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/dinsetup)
endfunction()
