#include <iostream>

int main(int argc, char** argv) {
  (void)argv;
  if (argc < 2) {
    std::cout << "usage: trainer demo|run|check|inspect|prefs [options]\n";
    return 0;
  }
  std::cerr << "trainer: not built yet\n";
  return 2;
}
