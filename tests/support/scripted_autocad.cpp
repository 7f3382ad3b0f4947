#include "scripted_autocad.h"

#include <fstream>
#include <stdexcept>

#include "platform/fs.h"

namespace velloran::test {

using autocad::AutomationError;
using autocad::SysVarValue;

namespace {

std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string plain_text(const std::string& member, const std::vector<std::string>& args) {
  std::string text = member + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ", ";
    text += args[i];
  }
  return text + ")";
}

std::string bool_text(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string ScriptedCall::text() const {
  std::vector<std::string> escaped;
  escaped.reserve(args.size());
  for (const auto& a : args) escaped.push_back(escape(a));
  std::string t = plain_text(member, escaped);
  if (refused) t += " -> refused";
  return t;
}

void write_file_of_size(const std::string& path, std::uintmax_t size) {
  std::ofstream out(platform::to_fs_path(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  const std::string data(static_cast<std::size_t>(size), 'x');
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

struct ScriptedAutocad::Shared {
  struct Refusal {
    std::string what;
    int remaining;  // negative: unlimited
    std::string text;
    std::string member;
  };
  struct Output {
    std::string member;
    std::uintmax_t size;
    std::string path;
    int nth;
  };

  mutable std::mutex mutex;
  std::vector<ScriptedCall> log;
  std::vector<Refusal> refusals;
  std::deque<bool> quiescent;
  bool quiescent_then = true;
  std::map<std::string, SysVarValue> variables;
  int next_value_id = 1;
  std::vector<Output> outputs;
  std::map<std::string, int> accepted_counts;
  std::vector<std::pair<std::string, std::function<void(const ScriptedCall&)>>> hooks;
  std::vector<std::string> documents;
  int next_drawing = 1;
  std::optional<bool> visible;

  SysVarValue new_value(std::int16_t v) {  // caller holds the mutex
    return std::make_shared<ScriptedValue>(next_value_id++, "int16 " + std::to_string(v));
  }

  // Logs the call, then refuses it or runs `effect` and the call's output
  // files and hooks.
  template <typename F>
  auto run(const std::string& member, std::vector<std::string> args, F effect) {
    ScriptedCall call{member, std::move(args), false};
    std::string refusal_text;
    std::string refusal_member;
    {
      std::lock_guard lock(mutex);
      const std::string plain = plain_text(call.member, call.args);
      for (auto& r : refusals) {
        if (r.remaining == 0 || (r.what != call.member && r.what != plain)) continue;
        if (r.remaining > 0) --r.remaining;
        call.refused = true;
        refusal_text = r.text.empty() ? plain + " refused" : r.text;
        refusal_member = r.member;
        break;
      }
      log.push_back(call);
    }
    if (call.refused) throw AutomationError(refusal_member, refusal_text);
    if constexpr (std::is_void_v<decltype(effect())>) {
      effect();
      accepted(call);
    } else {
      auto result = effect();
      accepted(call);
      return result;
    }
  }

  void accepted(const ScriptedCall& call) {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    std::vector<std::function<void(const ScriptedCall&)>> to_run;
    {
      std::lock_guard lock(mutex);
      const int n = ++accepted_counts[call.member];
      for (const auto& o : outputs) {
        if (o.member != call.member || (o.nth != 0 && o.nth != n)) continue;
        std::string path = o.path;
        if (path.empty() && !call.args.empty()) path = call.args[0];
        files.emplace_back(path, o.size);
      }
      for (const auto& [member, hook] : hooks) {
        if (member == call.member) to_run.push_back(hook);
      }
    }
    for (const auto& [path, size] : files) write_file_of_size(path, size);
    for (const auto& hook : to_run) hook(call);
  }
};

namespace {

using Shared = ScriptedAutocad::Shared;

class ScriptedState final : public autocad::AcadState {
 public:
  explicit ScriptedState(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  bool IsQuiescent() override {
    return s_->run("AcadState.IsQuiescent", {}, [&] {
      std::lock_guard lock(s_->mutex);
      if (s_->quiescent.empty()) return s_->quiescent_then;
      const bool answer = s_->quiescent.front();
      s_->quiescent.pop_front();
      return answer;
    });
  }

 private:
  std::shared_ptr<Shared> s_;
};

class ScriptedLayout final : public autocad::AcadLayout {
 public:
  explicit ScriptedLayout(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  void put_ConfigName(const std::string& v) override { put("ConfigName", v); }
  void put_CanonicalMediaName(const std::string& v) override { put("CanonicalMediaName", v); }
  void put_StyleSheet(const std::string& v) override { put("StyleSheet", v); }
  void put_CenterPlot(bool v) override { put("CenterPlot", bool_text(v)); }
  void put_UseStandardScale(bool v) override { put("UseStandardScale", bool_text(v)); }
  void put_PlotWithLineweights(bool v) override { put("PlotWithLineweights", bool_text(v)); }
  void put_PlotWithPlotStyles(bool v) override { put("PlotWithPlotStyles", bool_text(v)); }
  void put_PlotRotation(int v) override { put("PlotRotation", std::to_string(v)); }
  void put_PlotType(int v) override { put("PlotType", std::to_string(v)); }
  void put_StandardScale(int v) override { put("StandardScale", std::to_string(v)); }

 private:
  void put(const std::string& property, const std::string& value) {
    s_->run("Layout.put_" + property, {value}, [] {});
  }
  std::shared_ptr<Shared> s_;
};

class ScriptedPlot final : public autocad::AcadPlot {
 public:
  explicit ScriptedPlot(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  void PlotToFile(const std::string& file_path, const std::string& plot_config) override {
    s_->run("Plot.PlotToFile", {file_path, plot_config}, [] {});
  }

 private:
  std::shared_ptr<Shared> s_;
};

class ScriptedApplication;

class ScriptedDocument final : public autocad::AcadDocument {
 public:
  ScriptedDocument(std::shared_ptr<Shared> s, std::string name)
      : s_(std::move(s)), name_(std::move(name)) {}

  std::shared_ptr<autocad::AcadLayout> ActiveLayout() override {
    return s_->run("Document.ActiveLayout", {},
                   [&] { return std::make_shared<ScriptedLayout>(s_); });
  }
  std::shared_ptr<autocad::AcadPlot> Plot() override {
    return s_->run("Document.Plot", {}, [&] { return std::make_shared<ScriptedPlot>(s_); });
  }
  std::shared_ptr<autocad::AcadApplication> Application() override;

  SysVarValue GetVariable(const std::string& name) override {
    return s_->run("Document.GetVariable", {name}, [&] {
      std::lock_guard lock(s_->mutex);
      auto it = s_->variables.find(name);
      if (it == s_->variables.end()) throw AutomationError("unknown system variable " + name);
      return it->second;
    });
  }
  void SetVariable(const std::string& name, std::int16_t value) override {
    s_->run("Document.SetVariable", {name, "int16 " + std::to_string(value)}, [&] {
      std::lock_guard lock(s_->mutex);
      s_->variables[name] = s_->new_value(value);
    });
  }
  void SetVariable(const std::string& name, const SysVarValue& value) override {
    s_->run("Document.SetVariable", {name, value ? value->describe() : "<null>"}, [&] {
      std::lock_guard lock(s_->mutex);
      s_->variables[name] = value;
    });
  }
  void Regen(int which) override {
    s_->run("Document.Regen", {std::to_string(which)}, [] {});
  }
  void SendCommand(const std::string& command) override {
    s_->run("Document.SendCommand", {command}, [] {});
  }
  void SaveAs(const std::string& full_path) override {
    s_->run("Document.SaveAs", {full_path}, [] {});
  }
  void Close(bool save_changes) override {
    s_->run("Document.Close", {bool_text(save_changes)}, [&] {
      std::lock_guard lock(s_->mutex);
      auto& docs = s_->documents;
      for (auto it = docs.begin(); it != docs.end(); ++it) {
        if (*it == name_) {
          docs.erase(it);
          break;
        }
      }
    });
  }

 private:
  std::shared_ptr<Shared> s_;
  std::string name_;
};

class ScriptedDocuments final : public autocad::AcadDocuments {
 public:
  explicit ScriptedDocuments(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  std::shared_ptr<autocad::AcadDocument> Open(const std::string& full_path) override {
    return s_->run("Documents.Open", {full_path}, [&] { return add(full_path); });
  }
  std::shared_ptr<autocad::AcadDocument> Add() override {
    return s_->run("Documents.Add", {}, [&] {
      std::string name;
      {
        std::lock_guard lock(s_->mutex);
        name = "Drawing" + std::to_string(s_->next_drawing++) + ".dwg";
      }
      return add(name);
    });
  }

 private:
  std::shared_ptr<autocad::AcadDocument> add(const std::string& name) {
    std::lock_guard lock(s_->mutex);
    s_->documents.push_back(name);
    return std::make_shared<ScriptedDocument>(s_, name);
  }
  std::shared_ptr<Shared> s_;
};

class ScriptedApplication final : public autocad::AcadApplication {
 public:
  explicit ScriptedApplication(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  void put_Visible(bool visible) override {
    s_->run("Application.put_Visible", {bool_text(visible)}, [&] {
      std::lock_guard lock(s_->mutex);
      s_->visible = visible;
    });
  }
  std::shared_ptr<autocad::AcadDocuments> Documents() override {
    return s_->run("Application.Documents", {},
                   [&] { return std::make_shared<ScriptedDocuments>(s_); });
  }
  std::shared_ptr<autocad::AcadState> GetAcadState() override {
    return s_->run("Application.GetAcadState", {},
                   [&] { return std::make_shared<ScriptedState>(s_); });
  }

 private:
  std::shared_ptr<Shared> s_;
};

std::shared_ptr<autocad::AcadApplication> ScriptedDocument::Application() {
  return s_->run("Document.Application", {},
                 [&] { return std::make_shared<ScriptedApplication>(s_); });
}

}  // namespace

ScriptedAutocad::ScriptedAutocad() : shared_(std::make_shared<Shared>()) {
  set_variable("BACKGROUNDPLOT", 2);
  set_variable("FILEDIA", 1);
  set_variable("CMDECHO", 1);
  set_variable("PDFIMPORTLAYERS", 0);
}

std::shared_ptr<autocad::AcadApplication> ScriptedAutocad::application() {
  return std::make_shared<ScriptedApplication>(shared_);
}

platform::AutomationFactory ScriptedAutocad::factory() {
  auto shared = shared_;
  return [shared]() -> std::shared_ptr<autocad::AcadApplication> {
    return std::make_shared<ScriptedApplication>(shared);
  };
}

std::vector<std::string> ScriptedAutocad::calls() const {
  std::lock_guard lock(shared_->mutex);
  std::vector<std::string> out;
  out.reserve(shared_->log.size());
  for (const auto& c : shared_->log) out.push_back(c.text());
  return out;
}

std::vector<ScriptedCall> ScriptedAutocad::call_records() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->log;
}

int ScriptedAutocad::count(const std::string& member) const {
  std::lock_guard lock(shared_->mutex);
  int n = 0;
  for (const auto& c : shared_->log) n += c.member == member ? 1 : 0;
  return n;
}

void ScriptedAutocad::clear_calls() {
  std::lock_guard lock(shared_->mutex);
  shared_->log.clear();
}

void ScriptedAutocad::refuse(const std::string& what, int times, std::string error_text,
                             std::string member) {
  std::lock_guard lock(shared_->mutex);
  shared_->refusals.push_back({what, times < 0 ? -1 : times, std::move(error_text), std::move(member)});
}

void ScriptedAutocad::script_quiescent(std::vector<bool> answers, bool then) {
  std::lock_guard lock(shared_->mutex);
  shared_->quiescent.assign(answers.begin(), answers.end());
  shared_->quiescent_then = then;
}

void ScriptedAutocad::set_variable(const std::string& name, std::int16_t value) {
  std::lock_guard lock(shared_->mutex);
  shared_->variables[name] = shared_->new_value(value);
}

autocad::SysVarValue ScriptedAutocad::variable(const std::string& name) const {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->variables.find(name);
  return it == shared_->variables.end() ? nullptr : it->second;
}

void ScriptedAutocad::write_output_on(const std::string& member, std::uintmax_t size,
                                      std::string path, int nth) {
  std::lock_guard lock(shared_->mutex);
  shared_->outputs.push_back({member, size, std::move(path), nth});
}

void ScriptedAutocad::on_call(const std::string& member,
                              std::function<void(const ScriptedCall&)> hook) {
  std::lock_guard lock(shared_->mutex);
  shared_->hooks.emplace_back(member, std::move(hook));
}

std::vector<std::string> ScriptedAutocad::open_documents() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->documents;
}

std::optional<bool> ScriptedAutocad::visible() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->visible;
}

}  // namespace velloran::test
