#include "isam/internal.h"
