#include "tk/vars.h"

#include <tcl.h>

namespace velloran::tk {

struct Var::Trace {
  std::function<void()> fn;
  Var* var;
};

namespace {
// Called from Tcl's C frames: nothing may unwind out of it.
char* trace_proc(ClientData cd, Tcl_Interp*, const char*, const char*, int flags) noexcept {
  if (flags & TCL_INTERP_DESTROYED) return nullptr;
  auto* t = static_cast<Var::Trace*>(cd);
  try {
    t->fn();
  } catch (...) {
    // A failing observer must not turn a variable write into an error.
  }
  return nullptr;
}
}  // namespace

Var::Var(Interp& interp, std::string name) : interp_(interp), name_(std::move(name)) {}

Var::~Var() {
  Tcl_Interp* raw = interp_.raw();
  if (Tcl_InterpDeleted(raw)) return;
  for (auto& t : traces_) {
    Tcl_UntraceVar2(raw, name_.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_TRACE_WRITES, trace_proc, t.get());
  }
}

std::string Var::get_text() const {
  Tcl_Obj* o = Tcl_GetVar2Ex(interp_.raw(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
  return o ? Obj(o).str() : std::string();
}

void Var::set_text(std::string_view text) {
  Obj o = Obj::string(text);
  if (!Tcl_SetVar2Ex(interp_.raw(), name_.c_str(), nullptr, o.get(), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG)) {
    throw TclError(from_tcl_string(Tcl_GetObjResult(interp_.raw())));
  }
}

bool Var::trace_write(std::function<void()> fn) {
  auto t = std::make_unique<Trace>(Trace{std::move(fn), this});
  if (Tcl_TraceVar2(interp_.raw(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_TRACE_WRITES, trace_proc,
                    t.get()) != TCL_OK) {
    return false;
  }
  traces_.push_back(std::move(t));
  return true;
}

StringVar::StringVar(Interp& interp, std::string name, std::string_view initial) : Var(interp, std::move(name)) {
  set_text(initial);
}

BoolVar::BoolVar(Interp& interp, std::string name, bool initial) : Var(interp, std::move(name)) { set(initial); }

bool BoolVar::get() const {
  try {
    return interp_.get_boolean(get_text());
  } catch (const TclError&) {
    return false;
  }
}

void BoolVar::set(bool value) { set_text(value ? "1" : "0"); }

}  // namespace velloran::tk
