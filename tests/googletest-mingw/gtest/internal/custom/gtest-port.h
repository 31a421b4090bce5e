// Stands before GoogleTest's own empty hook of this name when a MinGW-w64
// cross build compiles GoogleTest from its sources. Debian's MinGW-w64
// compilers use the win32 thread model, whose C++ library has no
// std::mutex or std::condition_variable (GCC 13 adds them), and those two
// are all of GoogleTest's Notification on Windows: its own is left out for
// this one, on a Windows event, declared here without <windows.h> so that
// every test file still includes that as it chooses (NOMINMAX).
#ifndef IMGWIDEN_GTEST_CUSTOM_PORT_H
#define IMGWIDEN_GTEST_CUSTOM_PORT_H

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification();
  ~Notification();
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify();
  void WaitForNotification();

 private:
  void* event_;  // a HANDLE
};

}  // namespace internal
}  // namespace testing

#endif
