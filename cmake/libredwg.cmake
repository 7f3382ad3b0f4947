# LibreDWG (third_party/libredwg, vendored unchanged) as a static library of
# our own: reading only (no writing, no JSON), always optimised, since its
# decoders are the slow part of a DWG conversion even in our debug builds.
# Its config.h is generated into the build folder; upstream files stay as
# they are.
enable_language(C)
include(CheckIncludeFile)
include(CheckSymbolExists)
include(CheckTypeSize)

set(_dwg_src ${CMAKE_SOURCE_DIR}/third_party/libredwg)
set(_dwg_gen ${CMAKE_BINARY_DIR}/third_party/libredwg/src)

foreach(_h stddef stdlib string strings libgen unistd float ctype wchar wctype alloca getopt
           stdint inttypes limits malloc memory dirent endian byteswap iconv)
  string(TOUPPER "HAVE_${_h}_H" _var)
  check_include_file("${_h}.h" ${_var})
endforeach()
check_include_file("sys/stat.h" HAVE_SYS_STAT_H)
check_include_file("sys/param.h" HAVE_SYS_PARAM_H)
check_include_file("sys/time.h" HAVE_SYS_TIME_H)
check_include_file("sys/types.h" HAVE_SYS_TYPES_H)
check_include_file("sys/endian.h" HAVE_SYS_ENDIAN_H)
foreach(_pair floor:math.h gettimeofday:sys/time.h memchr:string.h memmem:string.h
              memmove:string.h realloc:stdlib.h scandir:dirent.h setenv:stdlib.h
              strcasecmp:strings.h strcasestr:string.h strchr:string.h strnlen:string.h
              strrchr:string.h strtol:stdlib.h strtoul:stdlib.h strtoull:stdlib.h
              wcscmp:wchar.h wcscpy:wchar.h wcslen:wchar.h wcsnlen:wchar.h)
  string(REPLACE ":" ";" _p ${_pair})
  list(GET _p 0 _fn)
  list(GET _p 1 _hdr)
  string(TOUPPER "HAVE_${_fn}" _var)
  set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
  check_symbol_exists(${_fn} ${_hdr} ${_var})
  unset(CMAKE_REQUIRED_DEFINITIONS)
endforeach()
check_type_size(size_t SIZE_T)
check_type_size(wchar_t WCHAR_T)
if(HAVE_ICONV_H)
  set(HAVE_ICONV 1)
endif()
set(LIBREDWG_DISABLE_JSON 1)
set(LIBREDWG_DISABLE_WRITE 1)
set(PACKAGE_VERSION "0.14.1-318a874d")
set(LIBREDWG_SO_VERSION "0:14:0")
configure_file(${_dwg_src}/src/cmakeconfig.h.in ${_dwg_gen}/config.h)

add_library(velloran_libredwg STATIC
    ${_dwg_src}/src/bits.c
    ${_dwg_src}/src/codepages.c
    ${_dwg_src}/src/common.c
    ${_dwg_src}/src/logging.c
    ${_dwg_src}/src/classes.c
    ${_dwg_src}/src/objects.c
    ${_dwg_src}/src/decode.c
    ${_dwg_src}/src/decode2.c
    ${_dwg_src}/src/decode_r11.c
    ${_dwg_src}/src/decode_r2007.c
    ${_dwg_src}/src/dwg.c
    ${_dwg_src}/src/hash.c
    ${_dwg_src}/src/dwg_api.c
    ${_dwg_src}/src/dynapi.c
    ${_dwg_src}/src/dxfclasses.c
    ${_dwg_src}/src/free.c
    ${_dwg_src}/src/geom.c
    ${_dwg_src}/src/out_dxf.c
    ${_dwg_src}/src/out_dxfb.c
    ${_dwg_src}/src/print.c
    # Ours: the decoder over a file the engine has read itself.
    ${CMAKE_SOURCE_DIR}/src/engine/dwg/decode_memory.c)
set_target_properties(velloran_libredwg PROPERTIES
    C_STANDARD 99 C_STANDARD_REQUIRED ON POSITION_INDEPENDENT_CODE ON)
target_include_directories(velloran_libredwg PRIVATE ${_dwg_src}/src ${_dwg_gen})
# The library's own headers, and its bits.h for the code-page conversion of
# pre-2007 strings.
target_include_directories(velloran_libredwg SYSTEM PUBLIC ${_dwg_src}/include)
target_include_directories(velloran_libredwg SYSTEM INTERFACE ${_dwg_src}/src ${_dwg_gen})
# Optimised whatever the build type; no debug information (it is large and
# nobody steps through it). Upstream's hardening flags are kept.
target_compile_options(velloran_libredwg PRIVATE
    -O2 -g0 -w -fwrapv -fno-common -fno-strict-aliasing -fno-delete-null-pointer-checks
    -fstack-protector-strong -ftrivial-auto-var-init=zero)
target_compile_definitions(velloran_libredwg PRIVATE NDEBUG)
target_link_libraries(velloran_libredwg PUBLIC m)
if(MINGW)
  # MinGW's C library has no stack protector of its own: GCC's libssp
  # (static, as every program here is linked) provides the guard.
  target_link_libraries(velloran_libredwg PUBLIC -l:libssp.a)
endif()
