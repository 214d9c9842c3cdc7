# Every outside library, found once and exposed as a few bundle targets per layer.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(dnnl REQUIRED)
find_package(OpenMP REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Test)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs photo)

pkg_check_modules(SENTENCEPIECE REQUIRED IMPORTED_TARGET sentencepiece)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-pdf cairo-ft)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler-glib)
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
# poppler's own text output (private headers), for what its public interfaces leave out: how a
# glyph is painted, every glyph of a page, the order in which a word's glyphs are written.
pkg_check_modules(POPPLER_CORE REQUIRED IMPORTED_TARGET poppler)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(GIF REQUIRED IMPORTED_TARGET libgif)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)

find_library(GETTEXTPO_LIBRARY NAMES gettextpo REQUIRED)
find_path(GETTEXTPO_INCLUDE_DIR NAMES gettext-po.h REQUIRED)
add_library(tolvane_gettextpo INTERFACE)
target_link_libraries(tolvane_gettextpo INTERFACE ${GETTEXTPO_LIBRARY})
target_include_directories(tolvane_gettextpo INTERFACE ${GETTEXTPO_INCLUDE_DIR})

add_library(tolvane::json ALIAS nlohmann_json::nlohmann_json)

add_library(tolvane_dnnl INTERFACE)
target_link_libraries(tolvane_dnnl INTERFACE DNNL::dnnl)
add_library(tolvane::dnnl ALIAS tolvane_dnnl)

# The platform layers: tokenizer, hub client, OCR, PDF, imaging and text (ICU orders mixed-direction lines).
add_library(tolvane_platform_deps INTERFACE)
target_link_libraries(tolvane_platform_deps INTERFACE
  PkgConfig::SENTENCEPIECE PkgConfig::CURL PkgConfig::OPENSSL PkgConfig::ICU_UC
  PkgConfig::HARFBUZZ PkgConfig::FREETYPE PkgConfig::CAIRO PkgConfig::FONTCONFIG PkgConfig::TESSERACT
  PkgConfig::POPPLER PkgConfig::POPPLER_CPP PkgConfig::POPPLER_CORE PkgConfig::QPDF PkgConfig::GIF ${OpenCV_LIBS} nlohmann_json::nlohmann_json)
target_include_directories(tolvane_platform_deps INTERFACE ${OpenCV_INCLUDE_DIRS})
add_library(tolvane::platform_deps ALIAS tolvane_platform_deps)

# The core: regular expressions, case folding, archives, XML, HTML, PO catalogs and charset detection.
add_library(tolvane_core_deps INTERFACE)
target_link_libraries(tolvane_core_deps INTERFACE
  PkgConfig::PCRE2 PkgConfig::ICU_UC PkgConfig::LIBZIP PkgConfig::PUGIXML PkgConfig::GUMBO PkgConfig::UCHARDET tolvane_gettextpo
  nlohmann_json::nlohmann_json)
add_library(tolvane::core_deps ALIAS tolvane_core_deps)

# Tests: the loopback HTTP server and the SentencePiece trainer.
find_library(SENTENCEPIECE_TRAIN_LIBRARY NAMES sentencepiece_train REQUIRED)
add_library(tolvane_test_deps INTERFACE)
target_link_libraries(tolvane_test_deps INTERFACE PkgConfig::HTTPLIB ${SENTENCEPIECE_TRAIN_LIBRARY})
add_library(tolvane::test_deps ALIAS tolvane_test_deps)
