// Build placeholder for this branch only: the application's entry point is
// written elsewhere. Drop this file when merging.
int main() { return 0; }
