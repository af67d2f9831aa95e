# Precompiled headers: the Qt and standard library headers that nearly every source includes are
# parsed once a build folder instead of once a source, which is most of what a source costs to
# compile. Two headers serve the whole tree, one for the sources that use Qt Core alone and one for
# those that use Qt Widgets; every library, test and tool of a kind takes the same one
# (dinsetup_precompiled). They hold the Qt and standard headers only, never the project's own, so
# a change to the project's headers rebuilds nothing more than without them.
#
# A header is only taken where the compiler finds it made with the same options as the source;
# otherwise GCC quietly reads the headers as text. The sources of a build folder share their
# options, and the only ones that differ between them (the Qt modules a target links, the tests'
# own definitions) are named in none of these headers. -Winvalid-pch says so if that ever changes.
option(DINSETUP_PCH "Precompile the Qt headers shared by the sources" ON)

set(DINSETUP_PCH_CORE_HEADERS
    <algorithm> <array> <cstdint> <functional> <memory> <optional> <string> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
    <QList> <QMap> <QObject> <QProcess> <QRegularExpression> <QString> <QStringList>
    <QTemporaryDir> <QTimer>)
set(DINSETUP_PCH_WIDGETS_HEADERS ${DINSETUP_PCH_CORE_HEADERS}
    <QAction> <QApplication> <QComboBox> <QDialog> <QLabel> <QLineEdit> <QMainWindow> <QMenu>
    <QMenuBar> <QMessageBox> <QPushButton> <QWidget>)

if(DINSETUP_PCH)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Winvalid-pch)
    endif()
    # The targets that own the two headers: empty libraries with the Qt modules of their kind.
    set(source ${CMAKE_BINARY_DIR}/dinsetup_pch.cpp)
    if(NOT EXISTS ${source})
        file(WRITE ${source} "// The precompiled headers' own source; it holds nothing.\n")
    endif()
    add_library(dinsetup_pch_core STATIC ${source})
    target_link_libraries(dinsetup_pch_core PRIVATE Qt6::Core)
    target_precompile_headers(dinsetup_pch_core PRIVATE ${DINSETUP_PCH_CORE_HEADERS})
    add_library(dinsetup_pch_widgets STATIC ${source})
    target_link_libraries(dinsetup_pch_widgets PRIVATE Qt6::Widgets)
    target_precompile_headers(dinsetup_pch_widgets PRIVATE ${DINSETUP_PCH_WIDGETS_HEADERS})
    foreach(target dinsetup_pch_core dinsetup_pch_widgets)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    endforeach()
endif()

# dinsetup_precompiled(<target> CORE|WIDGETS): the target's sources start from the shared header
# of its kind, CORE for a target that uses Qt Core alone, WIDGETS for one that uses Qt Widgets.
function(dinsetup_precompiled target kind)
    if(NOT DINSETUP_PCH)
        return()
    endif()
    if(kind STREQUAL "CORE")
        target_precompile_headers(${target} REUSE_FROM dinsetup_pch_core)
    elseif(kind STREQUAL "WIDGETS")
        target_precompile_headers(${target} REUSE_FROM dinsetup_pch_widgets)
    else()
        message(FATAL_ERROR "dinsetup_precompiled: ${kind} is neither CORE nor WIDGETS")
    endif()
endfunction()
