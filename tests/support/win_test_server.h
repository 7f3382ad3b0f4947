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
// ProgID of the same server as a local server (velloran_test_local_server.exe).
inline constexpr const char* kLocalServerProgId = "Velloran.TestAutomation.Local";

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
  void reject_activation(int calls);           // VELLORAN_TEST_SERVER_REJECT_ACTIVATION
  // The lines logged so far, in order.
  std::vector<std::string> calls() const;
  const std::string& log_path() const { return log_path_; }

 private:
  std::string log_path_;
};

// The local server started as a user starts AutoCAD, not through COM: it
// registers its application object in the running-object table. Orders of
// a TestServerSession must be given before, as it takes them at its start.
class RunningLocalServer {
 public:
  // Starts it and waits (up to 20 s) until it has registered.
  RunningLocalServer();
  // Stops it if still running.
  ~RunningLocalServer();
  RunningLocalServer(const RunningLocalServer&) = delete;
  RunningLocalServer& operator=(const RunningLocalServer&) = delete;

  bool started() const { return started_; }
  // Asks it to end (WM_QUIT to its main thread); true once its process has
  // ended, within 20 s.
  bool stop();

 private:
  void* process_ = nullptr;
  unsigned long thread_id_ = 0;
  bool started_ = false;
};

// Processes of the local server now running.
int local_server_processes();
// Waits up to 20 s until no process of the local server runs; false when
// one still does.
bool local_servers_ended();

// Objects of the server not yet released (every process-wide).
long test_server_live_objects();
// True when the script registered the server (and the registry fixture).
bool test_server_registered();

}  // namespace velloran::test

#endif
