// A program whose second thread reads freed memory just as the main thread
// returns from main: the fault's report and the leak check at exit meet.
#include <chrono>
#include <thread>

int main() {
  int* values = new int[4];
  std::thread([values] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    delete[] values;
    volatile int read = values[1];
    (void)read;
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 0;
}
