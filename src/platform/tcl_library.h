// Where Tcl and Tk find their script libraries when they ship with the
// program. The portable folder keeps tcl86.dll and tk86.dll beside the
// program and the libraries in lib/ next to them; Tcl on its own looks for
// ../lib/tcl8.6 relative to its DLL and would not find them there.
#pragma once

#include <optional>
#include <string>

#include "platform/host.h"

namespace velloran::platform {

struct TclLibraryDirs {
  std::string tcl;  // <program folder>/lib/tcl8.6
  std::string tk;   // <program folder>/lib/tk8.6
};

// The script libraries beside the executable, when both are there
// (lib/tcl8.6/init.tcl and lib/tk8.6/tk.tcl); nullopt otherwise.
std::optional<TclLibraryDirs> bundled_tcl_library(const std::string& executable_path);

// Points Tcl and Tk at the libraries beside the program (TCL_LIBRARY and
// TK_LIBRARY of this process) when they are there and the variables are
// not already set. Call once, before the first interpreter is created.
// Never fails; without bundled libraries Tcl keeps its own search.
void prepare_tcl_library(Host& host);

}  // namespace velloran::platform
