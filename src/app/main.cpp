#include <clocale>

#include "app/velloran_app.h"
#include "platform/host.h"

#ifdef _WIN32
int wmain(int, wchar_t**) {
#else
int main() {
#endif
  // Character handling follows the user's locale; numbers stay in the C form.
  std::setlocale(LC_CTYPE, "");
  return velloran::run_velloran(velloran::platform::default_host());
}
