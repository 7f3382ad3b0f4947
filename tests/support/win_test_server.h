// Steering and reading the test automation server (test_automation_server.cc)
// from the Windows tests. The server reads its orders from this process's
// environment and appends one line per call to a log file.
#pragma once
#ifdef _WIN32

#include <string>
#include <vector>

namespace velloran::test {

// ProgID under which scripts/test-windows.sh registers the server besides
// the AutoCAD candidate kTestServerCandidate.
inline constexpr const char* kTestServerProgId = "Velloran.TestAutomation";
inline constexpr const char* kTestServerCandidate = "AutoCAD.Application.24";

// Points the server at a fresh log file and clears every other order; the
// destructor clears them again.
class TestServerSession {
 public:
  TestServerSession();
  ~TestServerSession();
  TestServerSession(const TestServerSession&) = delete;
  TestServerSession& operator=(const TestServerSession&) = delete;

  void refuse(const std::string& members);     // VELLORAN_TEST_SERVER_REFUSE
  void reject_next(int calls);                 // VELLORAN_TEST_SERVER_REJECT
  void variables(const std::string& spec);     // VELLORAN_TEST_SERVER_VARS
  void busy(bool on);                          // VELLORAN_TEST_SERVER_BUSY
  // The lines logged so far, in order.
  std::vector<std::string> calls() const;
  const std::string& log_path() const { return log_path_; }

 private:
  std::string log_path_;
};

// Objects of the server not yet released (every process-wide).
long test_server_live_objects();
// True when the script registered the server (and the registry fixture).
bool test_server_registered();

}  // namespace velloran::test

#endif
