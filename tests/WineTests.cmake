# The Windows tests run under wine (the toolchain's CMAKE_CROSSCOMPILING_EMULATOR), in a wine
# prefix of the build folder's own that the first test to start makes.
set(DINSETUP_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
add_test(NAME wine_prefix
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wine/make-prefix ${DINSETUP_WINEPREFIX})
# The tests against a unit behind COM1 have a prefix of their own (see dinsetup_com_port_test).
# The two are made one after the other: a prefix made while another was being made has been seen
# half-made.
set(DINSETUP_WINEPREFIX_COM ${CMAKE_BINARY_DIR}/wineprefix-com)
add_test(NAME wine_prefix_com
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wine/make-prefix ${DINSETUP_WINEPREFIX_COM})
# The windows' tests have one too: a wine server whose desktop is on an X server has been seen to
# keep a program of the same prefix without a display from ending. Their windows live in a desktop
# of wine's own, the size of their X server's screen, which manages them as Windows does: on an X
# server without a window manager wine waited two seconds at every window shown or hidden, most of
# these tests' time.
set(DINSETUP_WINEPREFIX_WINDOWS ${CMAKE_BINARY_DIR}/wineprefix-windows)
add_test(NAME wine_prefix_windows
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wine/make-prefix ${DINSETUP_WINEPREFIX_WINDOWS}
        1024x768)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine RESOURCE_LOCK wineboot TIMEOUT 300)
set_tests_properties(wine_prefix_com PROPERTIES
    FIXTURES_SETUP wine-com RESOURCE_LOCK wineboot TIMEOUT 300)
set_tests_properties(wine_prefix_windows PROPERTIES
    FIXTURES_SETUP wine-windows RESOURCE_LOCK wineboot TIMEOUT 300)

# Qt's DLLs and the compiler's runtime (libstdc++, libgcc, winpthread) are found through WINEPATH
# rather than copied beside every test.
set(DINSETUP_WINEPATH
    "Z:${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}"
    "Z:/usr/lib/gcc/x86_64-w64-mingw32/12-posix"
    "Z:/usr/x86_64-w64-mingw32/lib")
list(JOIN DINSETUP_WINEPATH "\\;" DINSETUP_WINEPATH)

# Wine hands no QT_* variable to the program; WINEQT_X arrives as QT_X. Without stderr logging
# Qt Test's output would go to the Windows debugger channel and be lost.
set(DINSETUP_WINE_ENVIRONMENT
    "WINEPREFIX=${DINSETUP_WINEPREFIX}"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml="
    "WINEPATH=${DINSETUP_WINEPATH}"
    "WINEQT_FORCE_STDERR_LOGGING=1")

function(dinsetup_under_wine name)
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${DINSETUP_WINE_ENVIRONMENT}"
        FIXTURES_REQUIRED wine
        TIMEOUT 180)
endfunction()

# A test that shows windows runs in the windows' prefix on an Xvfb server of its own, one such
# test at a time: all tests of a prefix share one wine server, whose desktop belongs to the X
# server of the first program to show a window, and windows of tests side by side would take each
# other's focus. The number is fixed because tests started together would otherwise race for the
# first free one. Windows under wine take their time to appear, hence the longer time-out.
function(dinsetup_add_window_test_under_wine name)
    add_test(NAME ${name}
        COMMAND xvfb-run -n 140 -s "-screen 0 1024x768x24" wine $<TARGET_FILE:${name}>)
    string(REPLACE "WINEPREFIX=${DINSETUP_WINEPREFIX}" "WINEPREFIX=${DINSETUP_WINEPREFIX_WINDOWS}"
        environment "${DINSETUP_WINE_ENVIRONMENT}")
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${environment}"
        FIXTURES_REQUIRED wine-windows
        RESOURCE_LOCK wine-display
        TIMEOUT 900)
endfunction()

# dinsetup_com_port_test(<name> COMMAND <exe> [args...] [ENVIRONMENT <vars...>] [XSERVER <n>])
# A test of a Windows executable against the unit behind wine's COM1 (tests/wine/com-port-test,
# with the unit and the DTR library that tests/link builds), in the COM prefix, one such test at
# a time, since each maps COM1 afresh. XSERVER: on an Xvfb server of that number.
function(dinsetup_com_port_test name)
    cmake_parse_arguments(T "" "XSERVER" "COMMAND;ENVIRONMENT" ${ARGN})
    set(link_tests ${CMAKE_BINARY_DIR}/tests/link)
    set(command bash ${PROJECT_SOURCE_DIR}/tests/wine/com-port-test ${DINSETUP_WINEPREFIX_COM}
        ${link_tests}/comunit ${link_tests}/winedtrshim.so ${T_COMMAND})
    if(T_XSERVER)
        set(command xvfb-run -n ${T_XSERVER} -s "-screen 0 1024x768x24" ${command})
    endif()
    add_test(NAME ${name} COMMAND ${command})
    # Joined as text: a list would lose the escaped separators inside WINEPATH.
    set(environment "${DINSETUP_WINE_ENVIRONMENT}")
    if(T_ENVIRONMENT)
        string(APPEND environment ";${T_ENVIRONMENT}")
    endif()
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${environment}"
        FIXTURES_REQUIRED wine-com
        RESOURCE_LOCK wineprefix-com
        TIMEOUT 300)
endfunction()
