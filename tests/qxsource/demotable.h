// The table the demo application writes for a row count: a header, n and n squared for
// n = 1..rows, the sum of the squares; its in-process and live tests compare with it.
#pragma once

#include <cstdio>
#include <string>

inline std::string DemoTable(int rows = 10) {
  std::string t = "   n      n*n\r\n";
  int sum = 0;
  for (int n = 1; n <= rows; ++n) {
    char line[32];
    snprintf(line, sizeof line, "%4d %6d\r\n", n, n * n);
    t += line;
    sum += n * n;
  }
  return t + "sum of the squares: " + std::to_string(sum) + "\r\n";
}
