#include <cstdio>

int main() {
  std::printf("Petallamp %s\n", PETALLAMP_VERSION);
  return 0;
}
