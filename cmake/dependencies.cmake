# Third-party libraries, as interface targets:
#   velloran_deps_core  - what the window-free logic needs
#   velloran_deps_tk    - Tcl/Tk
#   velloran_deps_engine - the built-in engine's libraries (on Windows only
#                          when VELLORAN_ENGINE_WIN_DIR names their prefix)
# and velloran_executable_options(target) for what every program needs.
find_package(Threads REQUIRED)
add_library(velloran_deps_core INTERFACE)
add_library(velloran_deps_tk INTERFACE)

if(WIN32)
  # Cross build: Tcl/Tk come from the cross-built cache (scripts/build-tcltk-win.sh),
  # header-only libraries from the host's Debian packages through a private
  # include folder that holds only them (never the host's whole /usr/include).
  set(VELLORAN_TCLTK_WIN_DIR "" CACHE PATH "Install prefix of the cross-built Tcl/Tk")
  set(VELLORAN_HOST_HEADERS "" CACHE PATH "Folder with links to host header-only libraries")
  if(NOT VELLORAN_TCLTK_WIN_DIR)
    message(FATAL_ERROR "Set VELLORAN_TCLTK_WIN_DIR to the cross-built Tcl/Tk prefix")
  endif()
  target_include_directories(velloran_deps_core SYSTEM INTERFACE ${VELLORAN_HOST_HEADERS})
  target_compile_definitions(velloran_deps_core INTERFACE
      UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  # Boost.Stacktrace's basic backend collects the frames; names come from
  # the modules' own symbol tables (platform/win/code_address.cpp). The
  # debugger-engine backend crashes at thread exit under Wine and cannot
  # read MinGW's debug information on Windows either.
  target_link_libraries(velloran_deps_core INTERFACE Threads::Threads
      ole32 oleaut32 uuid shell32 advapi32)
  target_include_directories(velloran_deps_tk SYSTEM INTERFACE ${VELLORAN_TCLTK_WIN_DIR}/include)
  target_link_libraries(velloran_deps_tk INTERFACE
      ${VELLORAN_TCLTK_WIN_DIR}/lib/libtk86.dll.a
      ${VELLORAN_TCLTK_WIN_DIR}/lib/libtcl86.dll.a)
  # The built-in engine's libraries, cross-built static from Debian's sources
  # (scripts/build-engine-win.sh): PDF structure (qpdf, native crypto),
  # polygon clipping (Clipper), text shaping and font subsets (HarfBuzz), rasters (libpng, libjpeg-turbo),
  # deflate (zlib). Code pages and font lookup go through Win32 there, so
  # neither ICU nor fontconfig. Without the prefix there is no engine target.
  set(VELLORAN_ENGINE_WIN_DIR "" CACHE PATH
      "Install prefix of the cross-built engine libraries (scripts/build-engine-win.sh)")
  if(VELLORAN_ENGINE_WIN_DIR)
    # Static archives in link order: each before the libraries it uses.
    set(_engine_libs qpdf polyclipping jpeg harfbuzz-subset harfbuzz png16 z)
    set(_engine_paths)
    foreach(_lib ${_engine_libs})
      set(_path ${VELLORAN_ENGINE_WIN_DIR}/lib/lib${_lib}.a)
      if(NOT EXISTS ${_path})
        message(FATAL_ERROR "${_path} is missing: run scripts/build-engine-win.sh")
      endif()
      list(APPEND _engine_paths ${_path})
    endforeach()
    add_library(velloran_deps_engine INTERFACE)
    # Boost's header-only Geometry (the PDF import's text runs) comes from
    # the host headers, as for the core.
    target_include_directories(velloran_deps_engine SYSTEM INTERFACE
        ${VELLORAN_ENGINE_WIN_DIR}/include ${VELLORAN_ENGINE_WIN_DIR}/include/harfbuzz ${VELLORAN_HOST_HEADERS})
    # qpdf's secure random source is CryptGenRandom (advapi32).
    target_link_libraries(velloran_deps_engine INTERFACE ${_engine_paths}
        Threads::Threads advapi32)
    # qpdf and Clipper are among the engine's archives above, in their link
    # order.
    add_library(velloran_deps_pdfin INTERFACE)
  endif()
  function(velloran_executable_options target)
    # The static runtime cannot be interposed at run time: the throw hook
    # that records stack traces (platform/stack_trace.cpp) wraps it here.
    target_link_options(${target} PRIVATE -static -Wl,--wrap=__cxa_throw)
  endfunction()
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TK REQUIRED IMPORTED_TARGET tk)
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
  find_package(nlohmann_json 3.10 REQUIRED)
  target_compile_definitions(velloran_deps_core INTERFACE BOOST_STACKTRACE_USE_BACKTRACE)
  target_link_libraries(velloran_deps_core INTERFACE
      nlohmann_json::nlohmann_json PkgConfig::ICU Threads::Threads
      backtrace ${CMAKE_DL_LIBS})
  target_link_libraries(velloran_deps_tk INTERFACE PkgConfig::TK)
  # The built-in engine: PDF structure (qpdf), text shaping and font subsets
  # (HarfBuzz), font lookup (fontconfig), deflate (zlib), rasters (libpng,
  # libjpeg), code pages (ICU).
  pkg_check_modules(ENGINE REQUIRED IMPORTED_TARGET
      harfbuzz harfbuzz-subset fontconfig zlib libpng libjpeg icu-uc)
  pkg_check_modules(PDFIN REQUIRED IMPORTED_TARGET libqpdf polyclipping)
  add_library(velloran_deps_engine INTERFACE)
  target_link_libraries(velloran_deps_engine INTERFACE PkgConfig::ENGINE Threads::Threads)
  # The PDF reader's own: the module that holds it (CMakeLists.txt).
  add_library(velloran_deps_pdfin INTERFACE)
  target_link_libraries(velloran_deps_pdfin INTERFACE PkgConfig::PDFIN)
  function(velloran_executable_options target)
    # Names of our own functions in stack traces.
    target_link_options(${target} PRIVATE -rdynamic)
  endfunction()
endif()
