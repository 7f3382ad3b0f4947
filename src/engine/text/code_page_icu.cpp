// Code pages through ICU's converters (every build but Windows). ICU's
// default substitution is kept: U+FFFD for an illegal sequence; a few
// single-byte tables give U+001A for a byte they do not assign.
#include <unicode/ucnv.h>

#include <limits>

#include "engine/text/code_page.h"

namespace velloran::engine::text {

namespace {

class IcuCodePage final : public CodePage {
 public:
  explicit IcuCodePage(UConverter* conv) : conv_(conv) {}
  ~IcuCodePage() override { ucnv_close(conv_); }

  bool to_utf16(std::string_view raw, std::u16string& out) override {
    if (raw.empty()) return true;
    if (raw.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2 - 4)) return false;
    ucnv_reset(conv_);
    // One byte never gives more than two UTF-16 units.
    const std::size_t at = out.size();
    out.resize(at + raw.size() * 2 + 4);
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(conv_, reinterpret_cast<UChar*>(out.data() + at),
                                    static_cast<int32_t>(out.size() - at), raw.data(),
                                    static_cast<int32_t>(raw.size()), &err);
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) {
      out.resize(at);
      return false;
    }
    out.resize(at + std::min<std::size_t>(static_cast<std::size_t>(n), out.size() - at));
    return true;
  }

 private:
  UConverter* conv_;
};

}  // namespace

std::unique_ptr<CodePage> CodePage::open(std::string_view name) {
  // ICU opens the system's default converter for an empty name.
  if (name.empty()) return nullptr;
  const std::string n(name);
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open(n.c_str(), &err);
  if (U_FAILURE(err)) {
    if (c) ucnv_close(c);
    return nullptr;
  }
  return std::make_unique<IcuCodePage>(c);
}

}  // namespace velloran::engine::text
