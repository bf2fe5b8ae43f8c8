# Third-party packages, all from the distribution.
find_package(Threads REQUIRED)
find_package(tinyxml2 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TOMCRYPT REQUIRED IMPORTED_TARGET libtomcrypt)
find_package(cereal REQUIRED)
find_package(Qt5 REQUIRED COMPONENTS Core Gui Widgets Xml Test)

find_path(QWT_INCLUDE_DIR qwt_plot.h PATH_SUFFIXES qwt qwt-qt5 qwt6)
find_library(QWT_LIBRARY NAMES qwt-qt5 qwt6-qt5 qwt)
if(QWT_INCLUDE_DIR AND QWT_LIBRARY)
  add_library(Qwt::Qwt UNKNOWN IMPORTED)
  set_target_properties(Qwt::Qwt PROPERTIES
    IMPORTED_LOCATION ${QWT_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${QWT_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "Qt5::Widgets")
else()
  message(FATAL_ERROR "Qwt (Qt 5 build) not found")
endif()

if(VANTORA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VANTORA_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
