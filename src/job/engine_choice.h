// Which converter a job uses: the labels of the window's choice and of the
// settings document, and the rule that maps a label to a choice.
#pragma once

#include <array>
#include <string_view>

namespace velloran::job {

enum class EngineChoice { Auto, AutoCAD, Builtin };

inline constexpr std::string_view ENGINE_AUTO = "自动（优先 AutoCAD）";
inline constexpr std::string_view ENGINE_AUTOCAD = "AutoCAD";
inline constexpr std::string_view ENGINE_BUILTIN = "内置引擎（无需 AutoCAD）";
inline constexpr std::array<std::string_view, 3> ENGINE_CHOICES = {ENGINE_AUTO, ENGINE_AUTOCAD, ENGINE_BUILTIN};

// A label outside the three is the default, so that a settings file from a
// later program never stops a job.
inline EngineChoice engine_choice_of(std::string_view label) {
  if (label == ENGINE_AUTOCAD) return EngineChoice::AutoCAD;
  if (label == ENGINE_BUILTIN) return EngineChoice::Builtin;
  return EngineChoice::Auto;
}

}  // namespace velloran::job
