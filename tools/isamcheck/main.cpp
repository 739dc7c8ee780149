// isamcheck: verifies ISAM data and index files and dumps them as text.
#include <iostream>

#include "tools/isamcheck/check.h"

int main(int argc, char** argv) { return isamcheck::run(argc, argv, std::cout, std::cerr); }
