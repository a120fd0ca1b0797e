find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg DBus Network Test)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
# Debian's libyuv-dev ships no pkg-config file.
find_library(LIBYUV_LIBRARY NAMES yuv REQUIRED)
find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
add_library(vesk_libyuv INTERFACE)
target_link_libraries(vesk_libyuv INTERFACE ${LIBYUV_LIBRARY})
target_include_directories(vesk_libyuv INTERFACE ${LIBYUV_INCLUDE_DIR})
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-composite xcb-xfixes xcb-damage xcb-randr xcb-xinput xcb-keysyms xcb-ewmh xcb-image xcb-xinerama xkbcommon xkbcommon-x11)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample libswscale)
pkg_check_modules(OPENCV REQUIRED IMPORTED_TARGET opencv4)
# opencv4.pc lists every module, some built on Qt 5 (highgui, cvv), and Qt 5 cannot
# share a process with Qt 6: link only modules that need no toolkit.
set_property(TARGET PkgConfig::OPENCV PROPERTY INTERFACE_LINK_LIBRARIES
  opencv_core opencv_imgproc opencv_objdetect opencv_video opencv_photo opencv_dnn
  opencv_features2d opencv_calib3d opencv_flann opencv_imgcodecs)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)

# Standalone Asio is header-only.
add_library(vesk_asio INTERFACE)
target_compile_definitions(vesk_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(vesk_asio INTERFACE Threads::Threads)
