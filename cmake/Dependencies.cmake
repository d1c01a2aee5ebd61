# Every third-party library the program uses, found once for all targets. A fuzzing build
# needs only what the readers and the page store's decoders use.
find_package(PkgConfig REQUIRED)
find_package(TIFF REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(POPPLER_QT6 REQUIRED IMPORTED_TARGET poppler-qt6)
# Debian ships OpenCV's CMake package only with the full libopencv-dev; core and imgproc
# are enough here, so they are found directly. (The page store's decoders, fuzzed too,
# need them and zstd.)
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE_LIB opencv_core REQUIRED)
find_library(OPENCV_IMGPROC_LIB opencv_imgproc REQUIRED)
add_library(dz_opencv INTERFACE)
target_include_directories(dz_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(dz_opencv INTERFACE ${OPENCV_IMGPROC_LIB} ${OPENCV_CORE_LIB})
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
if(DZ_FUZZ)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui)
  return()
endif()
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Test Concurrent Network)
find_package(CURL REQUIRED)
pkg_check_modules(SANE REQUIRED IMPORTED_TARGET sane-backends)
# Text recognition: the engine and the image library it reads pages with.
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
