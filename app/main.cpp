#include <cstring>
#include <iostream>
#include <locale>

#include "app/version.h"

int main(int argc, char** argv) {
    std::locale::global(std::locale::classic());
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << TarnwaveVersionLine() << "\n";
        return 0;
    }
    std::cerr << "usage: tarnwave --version\n";
    return 2;
}
