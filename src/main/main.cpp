#include <cstdio>

int main() {
  std::fputs("web-view layer not built yet\n", stderr);
  return 1;
}
