#include <exception>
#include <iostream>

#include "app/Cli.h"

int main(int argc, char** argv) {
  try {
    return trainer::app::runProgram(argc, argv, std::cout, std::cerr);
  } catch (const std::exception& e) {
    // Reached after the host has been unwound, so the store and files are closed.
    std::cerr << "trainer: " << e.what() << '\n';
    return 1;
  }
}
