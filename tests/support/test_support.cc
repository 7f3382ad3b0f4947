// Anchors the support library; the shared helpers live beside it.
namespace velloran::test {
int support_anchor = 0;
}
