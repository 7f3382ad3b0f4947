// Build placeholder for this branch only (the toolkit layer is written
// elsewhere): keeps the library target from having no sources. Drop on merge.
namespace velloran::tk {
void build_placeholder() {}
}  // namespace velloran::tk
