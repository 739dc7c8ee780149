/*
 * Runs the engine against a fake backend. The constructor installs the backend before any start,
 * start writes the configuration text to a scratch file and points PPCONFIG at it only while
 * pa_init runs, and the destructor ends the engine before removing the backend.
 */
#include "forms/testing/fake_engine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/testing/scratch_dir.h"
#include "forms/terminal/vscreen.h"

#ifndef TNZ_SOURCE_DIR
#error "TNZ_SOURCE_DIR names the repository"
#endif

std::string fake_engine::shipped_config() {
  std::ifstream in(TNZ_SOURCE_DIR "/forms/panelp.cnf");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fake_engine::fake_engine(const std::string& cfg, int start_flags, int cols, int rows,
                         bool start_now)
    : config(cfg), flags(start_flags), fake(cols, rows) {
  pa_set_backend(&fake);
  if (start_now) start();
}

int fake_engine::start() {
  const tnz_test::scratch_dir dir("fake_engine");
  const std::string name = dir.file("panelp.cnf");
  std::ofstream(name, std::ios::binary) << config;
  // The value is copied at once because setenv may overwrite the storage that getenv's pointer
  // refers to.
  const char* old = std::getenv("PPCONFIG");
  std::string saved = old ? old : "";
  setenv("PPCONFIG", name.c_str(), 1);
  init_result = pa_init(&rhp, nullptr, flags);
  if (old) {
    setenv("PPCONFIG", saved.c_str(), 1);
  } else {
    unsetenv("PPCONFIG");
  }
  return init_result;
}

fake_engine::~fake_engine() {
  pa_term(&rhp);
  pa_set_backend(nullptr);
}

// The buffer size scrcols + 2 matches what pa_read_row writes; before a successful start there is
// no screen and the row is empty.
std::string fake_engine::row(int r) const {
  std::vector<char> buf(rhp ? rhp->scrcols + 2 : 2);
  if (!rhp) return "";
  pa_read_row(rhp, buf.data(), r);
  return buf.data();
}
