#include "tk/interp.h"

#include <tcl.h>
#include <tk.h>

#include <exception>
#include <utility>

namespace velloran::tk {

// ---- Text at the boundary ---------------------------------------------------
//
// Tcl keeps strings in its own form of UTF-8: NUL is the two bytes C0 80,
// and a character above U+FFFF is a surrogate pair, each half written as a
// three-byte sequence. The program's texts are standard UTF-8, so every text
// crossing into or out of Tcl goes through Tcl's "utf-8" encoding. Texts
// without NUL and without four-byte sequences (going in), or without C0 and
// ED lead bytes (coming out), are the same in both forms and are not copied
// twice.

namespace {

Tcl_Encoding utf8_encoding() {
  // Loaded once for the process; encodings are shared by all interpreters.
  // A null answer (never expected once Tcl is initialised) is asked again,
  // never kept, since null would mean the system encoding.
  static Tcl_Encoding encoding = nullptr;
  if (encoding == nullptr) encoding = Tcl_GetEncoding(nullptr, "utf-8");
  return encoding;
}

bool same_inside_tcl(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0 || b >= 0xF0) return false;
  }
  return true;
}

bool same_outside_tcl(const char* s, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == 0xC0 || b == 0xED) return false;
  }
  return true;
}

// Clamps a length to what Tcl's int-sized calls take.
int tcl_length(std::size_t n) {
  constexpr std::size_t kMax = 0x7FFFFFFF;
  return static_cast<int>(n > kMax ? kMax : n);
}

}  // namespace

Tcl_Obj* new_tcl_string(std::string_view text) {
  if (same_inside_tcl(text)) return Tcl_NewStringObj(text.data(), tcl_length(text.size()));
  Tcl_DString ds;
  Tcl_ExternalToUtfDString(utf8_encoding(), text.data(), tcl_length(text.size()), &ds);
  Tcl_Obj* obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
  Tcl_DStringFree(&ds);
  return obj;
}

std::string from_tcl_text(const char* s, std::size_t len) {
  if (same_outside_tcl(s, len)) return std::string(s, len);
  Tcl_DString ds;
  Tcl_UtfToExternalDString(utf8_encoding(), s, tcl_length(len), &ds);
  std::string out(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds)));
  Tcl_DStringFree(&ds);
  return out;
}

std::string from_tcl_string(Tcl_Obj* obj) {
  if (!obj) return {};
  int len = 0;
  const char* s = Tcl_GetStringFromObj(obj, &len);
  return from_tcl_text(s, static_cast<std::size_t>(len));
}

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

Obj Obj::string(std::string_view text) { return Obj(new_tcl_string(text)); }
Obj Obj::integer(long long value) { return Obj(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value))); }
Obj Obj::real(double value) { return Obj(Tcl_NewDoubleObj(value)); }
Obj Obj::list(const std::vector<std::string>& items) {
  Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
  for (const auto& s : items) {
    Tcl_ListObjAppendElement(nullptr, l, new_tcl_string(s));
  }
  return Obj(l);
}
Obj Obj::list(const std::vector<Obj>& items) {
  Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
  for (const auto& o : items) Tcl_ListObjAppendElement(nullptr, l, o.get());
  return Obj(l);
}
std::string Obj::str() const { return from_tcl_string(obj_); }

// ---- Interp ---------------------------------------------------------------

namespace {

std::string result_text(Tcl_Interp* interp) { return from_tcl_string(Tcl_GetObjResult(interp)); }

// The callable behind a command. Shared, so that a command that deletes
// itself while it runs keeps its callable alive until it returns; taking a
// share cannot throw, copying the callable could.
struct CommandData {
  std::shared_ptr<Interp::CommandFn> fn;
};

// Sets an exception's text as the interpreter's result. Never throws: when
// even that fails, the result keeps a fixed text.
void set_error_result(Tcl_Interp* interp, const char* what) noexcept {
  try {
    Tcl_SetObjResult(interp, new_tcl_string(what ? what : ""));
  } catch (...) {
    Tcl_SetResult(interp, const_cast<char*>("C++ exception"), TCL_STATIC);
  }
}

// Called from Tcl's C frames: nothing may unwind out of it.
int command_proc(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) noexcept {
  const std::shared_ptr<Interp::CommandFn> fn = static_cast<CommandData*>(cd)->fn;
  try {
    std::vector<std::string> args;
    args.reserve(objc > 0 ? static_cast<std::size_t>(objc - 1) : 0);
    for (int i = 1; i < objc; ++i) args.push_back(from_tcl_string(objv[i]));
    const std::string result = (*fn)(args);
    Tcl_SetObjResult(interp, new_tcl_string(result));
    return TCL_OK;
  } catch (const std::exception& e) {
    set_error_result(interp, e.what());
    return TCL_ERROR;
  } catch (...) {
    set_error_result(interp, "unknown C++ exception");
    return TCL_ERROR;
  }
}

void command_delete(ClientData cd) noexcept { delete static_cast<CommandData*>(cd); }

}  // namespace

struct Interp::TimerEntry {
  Interp* owner;
  std::string id;
  std::function<void()> fn;
  Tcl_TimerToken token = nullptr;
  bool idle = false;
};

namespace {
void run_timer(ClientData cd) noexcept;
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
  // Callbacks of this interpreter must not run in another one's event loop.
  for (auto& [id, e] : timers_) {
    if (e->idle) {
      Tcl_CancelIdleCall(run_timer, e.get());
    } else {
      Tcl_DeleteTimerHandler(e->token);
    }
  }
  timers_.clear();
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
  auto data = std::make_unique<CommandData>(CommandData{std::make_shared<CommandFn>(std::move(fn))});
  Tcl_CreateObjCommand(interp_, name.c_str(), command_proc, data.release(), command_delete);
  return name;
}

void Interp::delete_command(const std::string& name) { Tcl_DeleteCommand(interp_, name.c_str()); }

namespace {
// Called from Tcl's event loop, a C frame: nothing may unwind out of it. A
// failure is reported as a background error of the timer's interpreter.
void run_timer(ClientData cd) noexcept {
  auto* e = static_cast<Interp::TimerEntry*>(cd);
  Interp* owner = e->owner;
  std::function<void()> fn;
  try {
    fn = std::move(e->fn);
  } catch (...) {
  }
  // Destroys the entry; only `fn` and `owner` are used from here on.
  owner->forget_timer(e->id);
  try {
    if (fn) fn();
  } catch (const std::exception& ex) {
    set_error_result(owner->raw(), ex.what());
    Tcl_BackgroundException(owner->raw(), TCL_ERROR);
  } catch (...) {
    set_error_result(owner->raw(), "unknown C++ exception");
    Tcl_BackgroundException(owner->raw(), TCL_ERROR);
  }
}
}  // namespace

void Interp::forget_timer(const std::string& id) noexcept { timers_.erase(id); }

std::string Interp::after(int ms, std::function<void()> fn) {
  auto e = std::make_unique<TimerEntry>(
      TimerEntry{this, "velloran-after#" + std::to_string(++next_id_), std::move(fn)});
  TimerEntry* raw = e.get();
  const std::string id = raw->id;
  timers_[id] = std::move(e);
  raw->token = Tcl_CreateTimerHandler(ms < 0 ? 0 : ms, run_timer, raw);
  return id;
}

std::string Interp::after_idle(std::function<void()> fn) {
  auto e = std::make_unique<TimerEntry>(
      TimerEntry{this, "velloran-idle#" + std::to_string(++next_id_), std::move(fn)});
  e->idle = true;
  TimerEntry* raw = e.get();
  const std::string id = raw->id;
  timers_[id] = std::move(e);
  Tcl_DoWhenIdle(run_timer, raw);
  return id;
}

void Interp::after_cancel(const std::string& id) {
  const auto it = timers_.find(id);
  if (it == timers_.end()) return;
  TimerEntry* e = it->second.get();
  if (e->idle) {
    Tcl_CancelIdleCall(run_timer, e);
  } else {
    Tcl_DeleteTimerHandler(e->token);
  }
  timers_.erase(it);
}

bool Interp::timer_pending(const std::string& id) const { return timers_.count(id) != 0; }

// ---- TimerScope -------------------------------------------------------------

TimerScope::TimerScope(Interp& interp) : interp_(interp) {}

TimerScope::~TimerScope() { cancel_all(); }

std::string TimerScope::after(int ms, std::function<void()> fn) {
  return track([&](std::function<void()> wrapped) { return interp_.after(ms, std::move(wrapped)); },
               std::move(fn));
}

std::string TimerScope::after_idle(std::function<void()> fn) {
  return track([&](std::function<void()> wrapped) { return interp_.after_idle(std::move(wrapped)); },
               std::move(fn));
}

std::string TimerScope::track(const std::function<std::string(std::function<void()>)>& schedule,
                              std::function<void()> fn) {
  // The id is known only once scheduled; a callback never runs before that.
  auto id = std::make_shared<std::string>();
  *id = schedule([this, id, fn = std::move(fn)] {
    ids_.erase(*id);
    fn();
  });
  try {
    ids_.insert(*id);
  } catch (...) {
    interp_.after_cancel(*id);
    throw;
  }
  return *id;
}

void TimerScope::cancel(const std::string& id) {
  interp_.after_cancel(id);
  ids_.erase(id);
}

void TimerScope::cancel_all() noexcept {
  for (const std::string& id : ids_) {
    try {
      interp_.after_cancel(id);
    } catch (...) {
    }
  }
  ids_.clear();
}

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
