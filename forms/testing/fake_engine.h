// The engine started on the fake backend, for unit tests of any engine
// routine: no terminal, keys queued on `fake`, rows read back with row().
//
//   fake_engine eng;                       // the shipped panelp.cnf
//   ASSERT_EQ(eng.init_result, 0);
//   eng.fake.push_text("ab");
//   PP16 k = pa_read_key(eng.rhp);         // pa_char_key('a')
//   pa_put_string(eng.rhp, "Hello");
//   EXPECT_EQ(eng.row(0).substr(0, 5), "Hello");
#pragma once

#include <string>

#include "forms/startup.h"
#include "forms/state.h"
#include "forms/testing/fake_backend.h"

class fake_engine {
 public:
  // The configuration text is written to a file named by $PPCONFIG for the
  // length of pa_init. Start flags: the owner map, and a failed start returns.
  // With start_now false, set up `fake` first and call start().
  explicit fake_engine(const std::string& config = shipped_config(),
                       int flags = PA_START_OWNERS | PA_START_RETURN, int cols = 80,
                       int rows = 25, bool start_now = true);
  int start();
  ~fake_engine();
  fake_engine(const fake_engine&) = delete;
  fake_engine& operator=(const fake_engine&) = delete;

  // The characters of a virtual row (pa_read_row).
  std::string row(int r) const;

  // The repository's panelp.cnf.
  static std::string shipped_config();

  std::string config;
  int flags;
  pa_fake_backend fake;
  RHPS* rhp = nullptr;
  int init_result = 0;
};
