// Anchors the support library; the shared helpers live beside it.
namespace velloran::testing {
int support_anchor = 0;
}
