// Re-checking a rotation trace: replaying its draws from the trace alone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace shopseek_test {

// The trace tells the whole ranking: each florist's row, band and chance,
// and each draw's random number. Replaying the draws from the trace alone
// must give the candidates in the order removed.
inline void recheck_trace(const std::string& trace) {
  std::istringstream in(trace);
  std::string line;
  std::map<std::pair<int, int>, std::vector<std::pair<std::string, double>>> grid;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  std::size_t i = 0;
  for (; i < lines.size() && lines[i].find(" Chance for: ") != std::string::npos; ++i) {
    int row, band;
    char code[16];
    double chance;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d %d Chance for: %15s %lf", &row, &band, code, &chance), 4) << lines[i];
    grid[{row, band}].push_back({code, chance});
  }
  for (auto& [place, band] : grid) {
    double total = 0;
    for (auto& e : band) total += e.second;
    while (!band.empty()) {
      std::size_t chosen = 0;
      if (band.size() > 1) {
        ASSERT_LT(i, lines.size());
        std::size_t n;
        double r, s;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%zu Band Elements - and random number is %lf out of %lf", &n, &r, &s),
                  3)
            << lines[i];
        ++i;
        EXPECT_EQ(n, band.size());
        EXPECT_NEAR(s, total, 1e-4 * std::max(1.0, total));
        if (r < total / 2) {
          double sum = 0;
          chosen = band.size() - 1;
          for (std::size_t k = 0; k < band.size(); ++k) {
            sum += band[k].second;
            if (sum > r) {
              chosen = k;
              break;
            }
          }
        } else {
          double rem = total;
          std::size_t k = band.size() - 1;
          for (; k > 0; --k) {
            rem -= band[k].second;
            if (r > rem) break;
          }
          chosen = k;
        }
      }
      ASSERT_LT(i, lines.size());
      EXPECT_EQ(lines[i], "Candidate removed is " + band[chosen].first);
      ++i;
      total -= band[chosen].second;
      if (total < 0.00001) total = 100000.0;
      band.erase(band.begin() + static_cast<std::ptrdiff_t>(chosen));
    }
  }
  EXPECT_EQ(i, lines.size()) << "nothing left over in the trace";
}

}  // namespace shopseek_test
