# Third-party dependencies. Every engine library finds what it needs here,
# once, as imported targets named umbrix::<name>.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# oneTBB
find_package(TBB REQUIRED)

# LibRaw, thread-safe build
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw_r)
add_library(umbrix::libraw ALIAS PkgConfig::LIBRAW)

# Little CMS 2
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
add_library(umbrix::lcms2 ALIAS PkgConfig::LCMS2)

# libplist (binary property lists)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
add_library(umbrix::plist ALIAS PkgConfig::PLIST)

# OpenImageIO
find_package(OpenImageIO CONFIG REQUIRED)

# OpenSSL (MD5)
find_package(OpenSSL REQUIRED)

# libtiff (fixtures, DNG writing)
find_package(TIFF REQUIRED)

# OpenCV: Debian's component -dev packages ship no CMake config.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
set(_umbrix_opencv_libs)
foreach(_c core imgproc objdetect)
  find_library(OPENCV_${_c}_LIBRARY NAMES opencv_${_c} REQUIRED)
  list(APPEND _umbrix_opencv_libs ${OPENCV_${_c}_LIBRARY})
endforeach()
add_library(umbrix_opencv INTERFACE)
target_include_directories(umbrix_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(umbrix_opencv INTERFACE ${_umbrix_opencv_libs})
add_library(umbrix::opencv ALIAS umbrix_opencv)
find_path(OPENCV_DATA_DIR haarcascades/haarcascade_frontalface_default.xml
          PATHS /usr/share/opencv4 /usr/share/opencv NO_DEFAULT_PATH)

# OpenCL (PoCL runs it on the CPU in tests)
find_package(OpenCL)

if(UMBRIX_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(UMBRIX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
if(UMBRIX_BUILD_UI)
  find_package(Qt6 COMPONENTS Core Gui Widgets OpenGL OpenGLWidgets Test)
  if(NOT Qt6_FOUND)
    message(WARNING "Qt 6 not found: the interface is not built")
    set(UMBRIX_BUILD_UI OFF)
  endif()
endif()
