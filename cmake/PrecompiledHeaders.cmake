# Precompiled headers for the targets whose units spend most of their time
# parsing the same library headers: the standard library, Qt, QCoro,
# GoogleTest and the JSON library. Only library headers go in, never the
# project's own, so editing a project header still rebuilds only the units
# that include it.
#
#   vq_precompile(<target> <set>...)    the target's units start from the
#                                       headers of these sets (below)
#   vq_precompile_like(<target> <donor>) the target uses the precompiled
#                                       headers of <donor>: test programs of
#                                       one kind, one or two units each, built
#                                       with the same options
#
# A precompiled header that does not fit a unit's options is an error
# (-Winvalid-pch under -Werror), never a silent slow path. Values that name
# a folder of the build (VQ_SCREENSHOT_DIR and the like) are set on the
# units that use them, not on the target: a target-wide one would go into
# the precompiled header and make every unit of the target differ between
# two checkouts, so that the compiler cache could not share them.

set(vq_pch_std
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <set> <string>
  <string_view> <thread> <unordered_map> <utility> <variant> <vector>)
set(vq_pch_qt
  <QAbstractListModel> <QByteArray> <QCoreApplication> <QDateTime> <QDir>
  <QFile> <QFileInfo> <QFuture> <QHash> <QList> <QObject> <QPointer>
  <QString> <QThreadPool> <QTimer> <QUrl> <QVariant> <qcoro/qcorotask.h>)
set(vq_pch_qt_gui
  <QColor> <QFont> <QFontMetricsF> <QGuiApplication> <QImage> <QPainter>
  <QPainterPath> <QPixmap>)
set(vq_pch_qt_widgets
  <QAccessible> <QApplication> <QHBoxLayout> <QLabel> <QLineEdit>
  <QListView> <QMenu> <QMessageBox> <QPushButton> <QScrollArea>
  <QToolButton> <QVBoxLayout> <QWidget>)
set(vq_pch_qt_test <QSignalSpy> <QTest>)
# The test set also declares the build's paths for tests (cmake/BuildPaths.cmake).
set(vq_pch_test <gtest/gtest.h> <vq_build_paths.h>)
set(vq_pch_json <nlohmann/json.hpp>)

function(vq_precompile target)
  set(headers "")
  foreach(set IN LISTS ARGN)
    if(NOT DEFINED vq_pch_${set})
      message(FATAL_ERROR "vq_precompile(${target}): no header set '${set}'")
    endif()
    list(APPEND headers ${vq_pch_${set}})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  if("test" IN_LIST ARGN)
    target_include_directories(${target} PRIVATE "${vq_build_paths_include}")
  endif()
endfunction()

function(vq_precompile_like target donor)
  target_precompile_headers(${target} REUSE_FROM ${donor})
  target_include_directories(${target} PRIVATE "${vq_build_paths_include}")
endfunction()

# vq_qt_test_without_paths(): Qt's test library gives every unit that uses it
# the build and source folders of its target as macros, for QFINDTESTDATA,
# which this project does not use. They would put the checkout's own paths
# into each such unit and its precompiled header, so the compiler cache could
# not share them between checkouts: they are left out. Call it after
# find_package(Qt6 COMPONENTS Test) in the folder whose targets use it.
function(vq_qt_test_without_paths)
  get_target_property(defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER defs EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${defs}")
endfunction()
