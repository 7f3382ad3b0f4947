// Tcl global variables as C++ objects, for widgets to bind to
// (-textvariable / -variable). Write traces call C++ callables.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tk/interp.h"

namespace velloran::tk {

class Var {
 public:
  Var(Interp& interp, std::string name);
  virtual ~Var();
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;

  const std::string& name() const { return name_; }
  std::string get_text() const;
  void set_text(std::string_view text);
  // Adds a write trace; it fires on every write, also of an equal value.
  // Returns false when the trace cannot be added.
  bool trace_write(std::function<void()> fn);

  struct Trace;  // one write observer

 protected:
  Interp& interp_;

 private:
  std::string name_;
  std::vector<std::unique_ptr<Trace>> traces_;
};

class StringVar : public Var {
 public:
  StringVar(Interp& interp, std::string name, std::string_view initial);
  std::string get() const { return get_text(); }
  void set(std::string_view value) { set_text(value); }
};

class BoolVar : public Var {
 public:
  BoolVar(Interp& interp, std::string name, bool initial);
  // A text that is not a Tcl boolean reads as false.
  bool get() const;
  void set(bool value);
};

}  // namespace velloran::tk
