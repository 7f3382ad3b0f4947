#include <clocale>

#include "app/velloran_app.h"
#include "platform/host.h"
#include "platform/tcl_library.h"

#ifdef _WIN32
int wmain(int, wchar_t**) {
#else
int main() {
#endif
  // Character handling follows the user's locale; numbers stay in the C form.
  std::setlocale(LC_CTYPE, "");
  velloran::platform::Host& host = velloran::platform::default_host();
  velloran::platform::prepare_tcl_library(host);
  return velloran::run_velloran(host);
}
