#include "forms/testing/fake_engine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "forms/vscreen.h"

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
  char name[] = "/tmp/fake_engine_cnf_XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) {
    [[maybe_unused]] ssize_t n = write(fd, config.data(), config.size());
    close(fd);
  }
  const char* old = std::getenv("PPCONFIG");
  std::string saved = old ? old : "";
  setenv("PPCONFIG", name, 1);
  init_result = pa_init(&rhp, nullptr, flags);
  if (old) {
    setenv("PPCONFIG", saved.c_str(), 1);
  } else {
    unsetenv("PPCONFIG");
  }
  std::remove(name);
  return init_result;
}

fake_engine::~fake_engine() {
  pa_term(&rhp);
  pa_set_backend(nullptr);
}

std::string fake_engine::row(int r) const {
  std::vector<char> buf(rhp ? rhp->scrcols + 2 : 2);
  if (!rhp) return "";
  pa_read_row(rhp, buf.data(), r);
  return buf.data();
}
