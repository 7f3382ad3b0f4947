// Thin C++ layer over the Tcl/Tk C API.
//
// Threading: the interpreter belongs to the UI thread. Nothing here may be
// called from another thread; the worker talks to the UI only through the
// message queue.
//
// Every call passes its arguments as separate Tcl objects (Tcl_EvalObjv), so
// no user text (a path, a typed value, a dropped name) is ever parsed as a
// script: a file named "[exec rm x].dwg" stays a name.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct Tcl_Interp;
struct Tcl_Obj;

namespace velloran::tk {

struct TclError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Text into and out of Tcl. The program's texts are standard UTF-8; Tcl's
// own form writes NUL and characters above U+FFFF differently, so every
// text crossing the boundary goes through these two.
Tcl_Obj* new_tcl_string(std::string_view text);  // a new object, reference count 0
std::string from_tcl_string(Tcl_Obj* obj);        // empty for nullptr

// An owning reference to a Tcl object.
class Obj {
 public:
  Obj() = default;
  explicit Obj(Tcl_Obj* obj);  // takes a new reference
  Obj(const Obj& other);
  Obj(Obj&& other) noexcept;
  Obj& operator=(Obj other) noexcept;
  ~Obj();

  static Obj string(std::string_view text);
  static Obj integer(long long value);
  static Obj real(double value);
  static Obj list(const std::vector<std::string>& items);
  static Obj list(const std::vector<Obj>& items);

  Tcl_Obj* get() const { return obj_; }
  std::string str() const;

 private:
  Tcl_Obj* obj_ = nullptr;
};

// One argument of a call: text, number or an object.
class Arg {
 public:
  Arg(std::string_view text) : obj_(Obj::string(text)) {}
  Arg(const char* text) : obj_(Obj::string(text)) {}
  Arg(const std::string& text) : obj_(Obj::string(text)) {}
  Arg(int value) : obj_(Obj::integer(value)) {}
  Arg(long value) : obj_(Obj::integer(value)) {}
  Arg(long long value) : obj_(Obj::integer(value)) {}
  Arg(std::size_t value) : obj_(Obj::integer(static_cast<long long>(value))) {}
  Arg(double value) : obj_(Obj::real(value)) {}
  Arg(Obj obj) : obj_(std::move(obj)) {}
  const Obj& obj() const { return obj_; }

 private:
  Obj obj_;
};

// Result of an event binding: Break stops the remaining binding tags.
enum class BindResult { Continue, Break };

class Interp {
 public:
  // Creates an interpreter with Tcl and Tk initialised. Throws TclError.
  static std::unique_ptr<Interp> create();
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  Tcl_Interp* raw() const { return interp_; }

  // Runs one command; every element is its own word. Throws TclError.
  std::string call(std::initializer_list<Arg> words);
  std::string call(const std::vector<Arg>& words);
  Obj call_obj(const std::vector<Arg>& words);
  // Like call, but a failure returns false (optional toolkit operations).
  bool try_call(std::initializer_list<Arg> words) noexcept;

  // Evaluates a fixed script of the program's own. Never pass user data.
  std::string eval_fixed(const char* script);

  // Splits a Tcl list; throws TclError when the text is not a list.
  std::vector<std::string> split_list(std::string_view text);
  bool get_boolean(std::string_view text);

  // Registers a C++ callable as a new Tcl command with a unique name and
  // returns the name. Exceptions never unwind through Tcl: they become a
  // Tcl error whose message is what() of the exception.
  using CommandFn = std::function<std::string(const std::vector<std::string>& args)>;
  std::string create_command(CommandFn fn, std::string_view hint = "cmd");
  void delete_command(const std::string& name);

  // Timers on the event loop. The ids are Tcl's own "after#N" tokens.
  std::string after(int ms, std::function<void()> fn);
  std::string after_idle(std::function<void()> fn);
  void after_cancel(const std::string& id);  // unknown ids are ignored
  bool timer_pending(const std::string& id) const;
  // Timers and idle callbacks of this interpreter not yet run or cancelled.
  std::size_t pending_timer_count() const { return timers_.size(); }

  // Binds an event on a widget path, a class or the tag "all". Fields are
  // percent codes ("%W", "%D", "%X %Y" ...) handed to the handler, each as
  // one argument. add=true adds to the existing binding; false replaces it.
  using BindFn = std::function<BindResult(const std::vector<std::string>& fields)>;
  void bind(const std::string& tag, const std::string& sequence, const std::vector<std::string>& fields,
            BindFn fn, bool add = true);
  // The same in two steps, for a handler bound and unbound again and again:
  // the handler's command is made once and each binding names it.
  std::string create_bind_handler(BindFn fn);
  void bind_handler(const std::string& tag, const std::string& sequence, const std::vector<std::string>& fields,
                    const std::string& handler, bool add = true);
  // Binds a handler whose text result is the script's result (tkdnd reads
  // the result of a drop binding as its answer).
  void bind_command(const std::string& tag, const std::string& sequence, const std::vector<std::string>& fields,
                    CommandFn fn, bool add = true);
  // Replaces the binding with a fixed script ("break", or "" to remove it).
  void bind_script(const std::string& tag, const std::string& sequence, const char* script);

  // Runs one event (non-blocking when no event is waiting). For tests and
  // the main loop.
  bool do_one_event(bool wait);
  // Processes everything pending, then idle callbacks ("update").
  void update();
  // The event loop until no main window is left.
  void main_loop();
  bool main_window_exists();

  // Unique widget path below a parent: parent + "." + name (+ counter).
  std::string child_path(const std::string& parent, std::string_view name);

  struct TimerEntry;  // one pending timer or idle callback
  // Drops a timer's entry once Tcl has run it (used by the timer callback).
  void forget_timer(const std::string& id) noexcept;

 private:
  explicit Interp(Tcl_Interp* interp);
  Tcl_Interp* interp_;
  std::uint64_t next_id_ = 0;
  // Pending timers and idle callbacks of this interpreter, by id. Ids are
  // unique per interpreter only, so each keeps its own table.
  std::map<std::string, std::unique_ptr<TimerEntry>> timers_;
  std::map<std::string, int> child_counts_;
};

// Timers and idle callbacks scheduled on behalf of one object: those still
// pending when the scope ends (or cancel_all runs) are cancelled, so that
// none runs on an object that is gone. UI thread only.
class TimerScope {
 public:
  explicit TimerScope(Interp& interp);
  ~TimerScope();
  TimerScope(const TimerScope&) = delete;
  TimerScope& operator=(const TimerScope&) = delete;

  std::string after(int ms, std::function<void()> fn);
  std::string after_idle(std::function<void()> fn);
  void cancel(const std::string& id);
  void cancel_all() noexcept;
  std::size_t pending() const { return ids_.size(); }

 private:
  std::string track(const std::function<std::string(std::function<void()>)>& schedule,
                    std::function<void()> fn);
  Interp& interp_;
  std::set<std::string> ids_;
};

}  // namespace velloran::tk
