// Country of the shop's prices: the options, else the point-of-sale flag.
#include <fcntl.h>
#include <unistd.h>

#include "shared_folders/shared_files.h"
#include "shopseek/core/country.h"
#include "shopseek/core/options.h"

bool canada_mode = false;

void country_mode() {
  if (options.usa) {
    canada_mode = false;
    return;
  }
  if (options.canada) {
    canada_mode = true;
    return;
  }
  canada_mode = false;
  int fd = open_regular_for_reading("control.tnz");
  if (fd < 0) return;
  unsigned char flag = 0;
  if (::read(fd, &flag, 1) == 1 && flag != 0) canada_mode = true;
  ::close(fd);
}

