# Every dependency comes from Debian's packages (scripts/setup installs them).
macro(kelvandor_require found what package)
  if(NOT ${found})
    message(FATAL_ERROR "${what} was not found. Install the Debian package '${package}' (scripts/setup installs everything).")
  endif()
endmacro()

find_package(Qt6 6.4 QUIET COMPONENTS Core)
kelvandor_require(Qt6_FOUND "Qt 6" qt6-base-dev)
foreach(comp Gui DBus Network Test)
  find_package(Qt6${comp} QUIET)
  kelvandor_require(Qt6${comp}_FOUND "Qt6${comp}" qt6-base-dev)
endforeach()
foreach(comp Qml Quick QuickControls2 QuickTest)
  find_package(Qt6${comp} QUIET)
  kelvandor_require(Qt6${comp}_FOUND "Qt6${comp}" qt6-declarative-dev)
endforeach()
find_package(Qt6Svg QUIET)
kelvandor_require(Qt6Svg_FOUND "Qt6Svg" qt6-svg-dev)
qt_standard_project_setup()

find_package(PkgConfig QUIET)
kelvandor_require(PKG_CONFIG_FOUND "pkg-config" pkg-config)
pkg_check_modules(SQLITE3 QUIET IMPORTED_TARGET sqlite3)
kelvandor_require(SQLITE3_FOUND "SQLite 3" libsqlite3-dev)
pkg_check_modules(ICU QUIET IMPORTED_TARGET icu-uc icu-i18n)
kelvandor_require(ICU_FOUND "ICU" libicu-dev)
pkg_check_modules(FONTCONFIG QUIET IMPORTED_TARGET fontconfig)
kelvandor_require(FONTCONFIG_FOUND "fontconfig" libfontconfig-dev)
# The desktop tests drive the program's window on a virtual display.
pkg_check_modules(XCB QUIET IMPORTED_TARGET xcb)
kelvandor_require(XCB_FOUND "libxcb" libxcb1-dev)

find_program(KELVANDOR_QMLLINT qmllint PATHS /usr/lib/qt6/bin ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} NO_DEFAULT_PATH)
find_program(KELVANDOR_QMLLINT qmllint)
kelvandor_require(KELVANDOR_QMLLINT "qmllint" qt6-declarative-dev-tools)

foreach(font
    /usr/share/fonts/truetype/quicksand/Quicksand-Regular.ttf:fonts-quicksand
    /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf:fonts-noto-color-emoji
    /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf:fonts-material-design-icons-iconfont)
  string(REPLACE ":" ";" parts "${font}")
  list(GET parts 0 file)
  list(GET parts 1 package)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing. Install the Debian package '${package}' (scripts/setup installs everything).")
  endif()
endforeach()
