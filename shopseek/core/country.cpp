// Country of the shop's prices: the options, else the point-of-sale flag.
#include <fcntl.h>
#include <unistd.h>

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
  int fd = ::open("control.tnz", O_RDONLY);
  if (fd <= 0) {
    if (fd == 0) ::close(fd);
    return;
  }
  unsigned char flag = 0;
  if (::read(fd, &flag, 1) == 1 && flag != 0) canada_mode = true;
  ::close(fd);
}

