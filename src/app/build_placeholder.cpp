// Build placeholder for this branch only (the application object is written
// elsewhere): keeps the library target from having no sources. Drop on merge.
namespace velloran {
void app_build_placeholder() {}
}  // namespace velloran
