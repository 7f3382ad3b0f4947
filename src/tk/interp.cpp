#include "tk/interp.h"

#include <tcl.h>
#include <tk.h>

#include <exception>
#include <utility>

namespace velloran::tk {

// ---- Obj -----------------------------------------------------------------

Obj::Obj(Tcl_Obj* obj) : obj_(obj) {
  if (obj_) Tcl_IncrRefCount(obj_);
}
Obj::Obj(const Obj& other) : Obj(other.obj_) {}
Obj::Obj(Obj&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
Obj& Obj::operator=(Obj other) noexcept {
  std::swap(obj_, other.obj_);
  return *this;
}
Obj::~Obj() {
  if (obj_) Tcl_DecrRefCount(obj_);
}

Obj Obj::string(std::string_view text) {
  return Obj(Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
}
Obj Obj::integer(long long value) { return Obj(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value))); }
Obj Obj::real(double value) { return Obj(Tcl_NewDoubleObj(value)); }
Obj Obj::list(const std::vector<std::string>& items) {
  Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
  for (const auto& s : items) {
    Tcl_ListObjAppendElement(nullptr, l, Tcl_NewStringObj(s.data(), static_cast<int>(s.size())));
  }
  return Obj(l);
}
Obj Obj::list(const std::vector<Obj>& items) {
  Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
  for (const auto& o : items) Tcl_ListObjAppendElement(nullptr, l, o.get());
  return Obj(l);
}
std::string Obj::str() const {
  if (!obj_) return {};
  int len = 0;
  const char* s = Tcl_GetStringFromObj(obj_, &len);
  return std::string(s, static_cast<std::size_t>(len));
}

// ---- Interp ---------------------------------------------------------------

namespace {

std::string result_text(Tcl_Interp* interp) {
  int len = 0;
  const char* s = Tcl_GetStringFromObj(Tcl_GetObjResult(interp), &len);
  return std::string(s, static_cast<std::size_t>(len));
}

struct CommandData {
  Interp::CommandFn fn;
};

int command_proc(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* data = static_cast<CommandData*>(cd);
  // Keep the callable alive even if the command deletes itself while running.
  Interp::CommandFn fn = data->fn;
  std::vector<std::string> args;
  args.reserve(objc > 0 ? static_cast<std::size_t>(objc - 1) : 0);
  for (int i = 1; i < objc; ++i) {
    int len = 0;
    const char* s = Tcl_GetStringFromObj(objv[i], &len);
    args.emplace_back(s, static_cast<std::size_t>(len));
  }
  try {
    const std::string result = fn(args);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(result.data(), static_cast<int>(result.size())));
    return TCL_OK;
  } catch (const std::exception& e) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
    return TCL_ERROR;
  } catch (...) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj("unknown C++ exception", -1));
    return TCL_ERROR;
  }
}

void command_delete(ClientData cd) { delete static_cast<CommandData*>(cd); }

}  // namespace

struct Interp::TimerEntry {
  Interp* owner;
  std::string id;
  std::function<void()> fn;
  Tcl_TimerToken token = nullptr;
  bool idle = false;
};

namespace {
std::map<std::string, Interp::TimerEntry*>& timer_table() {
  static std::map<std::string, Interp::TimerEntry*> table;
  return table;
}
}  // namespace

namespace {
void run_timer(ClientData cd);
}  // namespace

Interp::Interp(Tcl_Interp* interp) : interp_(interp) {}

std::unique_ptr<Interp> Interp::create() {
  static bool found = false;
  if (!found) {
    Tcl_FindExecutable(nullptr);
    found = true;
  }
  Tcl_Interp* interp = Tcl_CreateInterp();
  if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
    std::string why = result_text(interp);
    Tcl_DeleteInterp(interp);
    throw TclError(why);
  }
  return std::unique_ptr<Interp>(new Interp(interp));
}

Interp::~Interp() {
  auto& table = timer_table();
  for (auto it = table.begin(); it != table.end();) {
    TimerEntry* e = it->second;
    if (e->owner == this) {
      if (e->idle) {
        Tcl_CancelIdleCall(run_timer, e);
      } else {
        Tcl_DeleteTimerHandler(e->token);
      }
      delete e;
      it = table.erase(it);
    } else {
      ++it;
    }
  }
  if (!Tcl_InterpDeleted(interp_)) Tcl_DeleteInterp(interp_);
}

Obj Interp::call_obj(const std::vector<Arg>& words) {
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const auto& w : words) objv.push_back(w.obj().get());
  const int code = Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
  if (code != TCL_OK) throw TclError(result_text(interp_));
  return Obj(Tcl_GetObjResult(interp_));
}

std::string Interp::call(const std::vector<Arg>& words) { return call_obj(words).str(); }

std::string Interp::call(std::initializer_list<Arg> words) {
  return call(std::vector<Arg>(words.begin(), words.end()));
}

bool Interp::try_call(std::initializer_list<Arg> words) noexcept {
  try {
    call(words);
    return true;
  } catch (...) {
    return false;
  }
}

std::string Interp::eval_fixed(const char* script) {
  if (Tcl_EvalEx(interp_, script, -1, TCL_EVAL_GLOBAL) != TCL_OK) throw TclError(result_text(interp_));
  return result_text(interp_);
}

std::vector<std::string> Interp::split_list(std::string_view text) {
  Obj o = Obj::string(text);
  int n = 0;
  Tcl_Obj** elems = nullptr;
  if (Tcl_ListObjGetElements(interp_, o.get(), &n, &elems) != TCL_OK) {
    const std::string why = result_text(interp_);
    Tcl_ResetResult(interp_);
    throw TclError(why);
  }
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(Obj(elems[i]).str());
  return out;
}

bool Interp::get_boolean(std::string_view text) {
  Obj o = Obj::string(text);
  int value = 0;
  if (Tcl_GetBooleanFromObj(interp_, o.get(), &value) != TCL_OK) {
    const std::string why = result_text(interp_);
    Tcl_ResetResult(interp_);
    throw TclError(why);
  }
  return value != 0;
}

std::string Interp::create_command(CommandFn fn, std::string_view hint) {
  std::string name = "::velloran::" + std::string(hint) + std::to_string(++next_id_);
  if (next_id_ == 1) eval_fixed("namespace eval ::velloran {}");
  Tcl_CreateObjCommand(interp_, name.c_str(), command_proc, new CommandData{std::move(fn)}, command_delete);
  return name;
}

void Interp::delete_command(const std::string& name) { Tcl_DeleteCommand(interp_, name.c_str()); }

namespace {
void run_timer(ClientData cd) {
  auto* e = static_cast<Interp::TimerEntry*>(cd);
  timer_table().erase(e->id);
  std::function<void()> fn = std::move(e->fn);
  Interp* owner = e->owner;
  delete e;
  try {
    fn();
  } catch (const std::exception& ex) {
    Tcl_SetObjResult(owner->raw(), Tcl_NewStringObj(ex.what(), -1));
    Tcl_BackgroundException(owner->raw(), TCL_ERROR);
  }
}
}  // namespace

std::string Interp::after(int ms, std::function<void()> fn) {
  auto* e = new TimerEntry{this, "velloran-after#" + std::to_string(++next_id_), std::move(fn)};
  e->token = Tcl_CreateTimerHandler(ms < 0 ? 0 : ms, run_timer, e);
  timer_table()[e->id] = e;
  return e->id;
}

std::string Interp::after_idle(std::function<void()> fn) {
  auto* e = new TimerEntry{this, "velloran-idle#" + std::to_string(++next_id_), std::move(fn)};
  e->idle = true;
  Tcl_DoWhenIdle(run_timer, e);
  timer_table()[e->id] = e;
  return e->id;
}

void Interp::after_cancel(const std::string& id) {
  auto& table = timer_table();
  auto it = table.find(id);
  if (it == table.end()) return;
  TimerEntry* e = it->second;
  if (e->idle) {
    Tcl_CancelIdleCall(run_timer, e);
  } else {
    Tcl_DeleteTimerHandler(e->token);
  }
  table.erase(it);
  delete e;
}

bool Interp::timer_pending(const std::string& id) const { return timer_table().count(id) != 0; }

void Interp::bind(const std::string& tag, const std::string& sequence, const std::vector<std::string>& fields,
                  BindFn fn, bool add) {
  bind_handler(tag, sequence, fields, create_bind_handler(std::move(fn)), add);
}

std::string Interp::create_bind_handler(BindFn fn) {
  return create_command(
      [fn = std::move(fn)](const std::vector<std::string>& args) -> std::string {
        return fn(args) == BindResult::Break ? "break" : "";
      },
      "bind");
}

void Interp::bind_handler(const std::string& tag, const std::string& sequence,
                          const std::vector<std::string>& fields, const std::string& cmd, bool add) {
  // The script holds only our command name and fixed percent codes; Tk
  // substitutes each percent value as one properly quoted list element.
  std::string script = std::string(add ? "+" : "") + "if {[" + cmd;
  for (const auto& f : fields) script += " " + f;
  script += "] eq \"break\"} break";
  call({"bind", tag, sequence, script});
}

void Interp::bind_command(const std::string& tag, const std::string& sequence,
                          const std::vector<std::string>& fields, CommandFn fn, bool add) {
  const std::string cmd = create_command(std::move(fn), "bind");
  std::string script = std::string(add ? "+" : "") + cmd;
  for (const auto& f : fields) script += " " + f;
  call({"bind", tag, sequence, script});
}

void Interp::bind_script(const std::string& tag, const std::string& sequence, const char* script) {
  call({"bind", tag, sequence, script});
}

bool Interp::do_one_event(bool wait) {
  return Tcl_DoOneEvent(wait ? TCL_ALL_EVENTS : (TCL_ALL_EVENTS | TCL_DONT_WAIT)) != 0;
}

void Interp::update() { eval_fixed("update"); }

bool Interp::main_window_exists() { return Tk_GetNumMainWindows() > 0; }

void Interp::main_loop() {
  while (Tk_GetNumMainWindows() > 0) Tcl_DoOneEvent(TCL_ALL_EVENTS);
}

std::string Interp::child_path(const std::string& parent, std::string_view name) {
  std::string base = (parent == "." ? "" : parent) + "." + std::string(name);
  const int n = child_counts_[base]++;
  return n == 0 ? base : base + std::to_string(n + 1);
}

}  // namespace velloran::tk
